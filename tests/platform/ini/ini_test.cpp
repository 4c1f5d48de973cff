// The INI reader on the dialect points the configuration relies on. Expected dispatches
// follow libconfini's documented behaviour for the '=' format; rows marked "ours" pin a choice
// where that behaviour is not documented.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/ini/confini.h"
#include "tests/support/temp_folder.h"

namespace {

// User data shared by collect and the tests. Both vectors grow by one entry per dispatch, so the
// same index in nodes and ids refers to the same dispatch.
struct Seen {
    std::vector<std::string> nodes; // "type|data|value|append_to"
    std::vector<std::size_t> ids;
    // The index compared with this starts at 0, so the default of -1 matches nothing and the whole
    // text is read.
    int stopAt = -1; // dispatch index at which the handler returns non-zero
};

// Flattens each dispatch into one string, so that a table row can state type, data, value and
// parent path together. The text is copied into std::string, so the test does not depend on how
// long the reader keeps its buffer.
int collect(IniDispatch* d, void* userData)
{
    Seen* seen = static_cast<Seen*>(userData);
    // Comparing strlen with the reported length catches a wrong length as well as a NUL left
    // inside the text.
    EXPECT_EQ(std::strlen(d->data), d->d_len);
    EXPECT_EQ(std::strlen(d->value), d->v_len);
    EXPECT_EQ(std::strlen(d->append_to), d->at_len);
    seen->nodes.push_back(std::to_string(d->type) + "|" + d->data + "|" + d->value + "|" + d->append_to);
    seen->ids.push_back(d->dispatch_id);
    // The node is already stored here, so size minus one is the index of this dispatch and the
    // stopping node is recorded too: stopAt 1 leaves two nodes. The 7 is just a non-zero value;
    // callers of the reader see CONFINI_FEINTR instead.
    return static_cast<int>(seen->ids.size()) - 1 == seen->stopAt ? 7 : 0;
}

// Gives the text as a stream positioned at its start, or null when no temporary file can be made.
// The caller closes it, which also removes the file. Writing by size rather than as a C string
// lets NUL bytes through.
std::FILE* streamOf(const std::string& text)
{
    std::FILE* f = std::tmpfile();
    if (!f)
        return nullptr;
    std::fwrite(text.data(), 1, text.size(), f);
    // A stream open for update needs a reposition between writing and reading; without it the
    // reader would also start at the end of the text.
    std::rewind(f);
    return f;
}

// Returns the reader's own code, or -1 when there was no stream to read.
int parseText(const std::string& text, Seen* seen, bool lowercase = false, IniStatsHandler stats = nullptr)
{
    std::FILE* f = streamOf(text);
    if (!f)
        return -1;
    // Lowercase mode is a global setting and not part of the format, so it is set before the load
    // and cleared after it. Left on, it would change the names that later tests see.
    ini_global_set_lowercase_mode(lowercase);
    const int r = load_ini_file(f, INI_DEFAULT_FORMAT, stats, collect, seen);
    ini_global_set_lowercase_mode(false);
    std::fclose(f);
    return r;
}

// One row of the dialect table. The text is a std::string because one row holds NUL bytes and has
// to pass its length (11) explicitly; a plain literal would end at the first NUL.
struct DialectCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
    bool lowercase = false;
};

class Dialect : public ::testing::TestWithParam<DialectCase> {};

TEST_P(Dialect, DispatchesNodes)
{
    const DialectCase& c = GetParam();
    Seen seen;
    ASSERT_EQ(parseText(c.text, &seen, c.lowercase), CONFINI_SUCCESS);
    EXPECT_EQ(seen.nodes, c.expected);
    // Ids must count up from 0 without gaps over all kinds of node, comments and unknown lines
    // included.
    for (std::size_t i = 0; i < seen.ids.size(); ++i)
        EXPECT_EQ(seen.ids[i], i);
}

// Each expected string starts with the node type as a number: 0 unknown, 2 key, 3 section, 4
// comment, 5 inline comment, 6 disabled key, 7 disabled section. The last part is the path the
// node belongs to. In RelativeSectionsNest, .b is appended to a, .c to a.b, and k then belongs to
// a.b.c. A section therefore shows its parent there, while a key shows the full path of its
// section.
const DialectCase kDialect[] = {
    {"PlainKey", "location = Colosseum", {"2|location|Colosseum|"}},
    {"NamesAndValuesCollapse", "  Hi   again   =   there!   ", {"2|Hi again|there!|"}},
    {"QuotedDelimiterInName", "Like this character: \"=\", which\t\t=\t...as you see",
     {"2|Like this character: \"=\", which|...as you see|"}},
    {"QuotesStayInValue", "This = \"is a   quoted value\"", {"2|This|\"is a   quoted value\"|"}},
    {"LaterDelimitersBelongToValue", "a = b = c", {"2|a|b = c|"}},
    {"SectionPathTidied", "[ section . subsection ]\nfoo = bar",
     {"3|section.subsection||", "2|foo|bar|section.subsection"}},
    {"RelativeSectionsNest", "[a]\n[.b]\n[.c]\nk = v", {"3|a||", "3|.b||a", "3|.c||a.b", "2|k|v|a.b.c"}},
    {"RelativeAtRootLosesDot", "[.top]\nk = v", {"3|top||", "2|k|v|top"}},
    {"DotRunsAndTrailingDots", "[foo..  .  .bar....]", {"3|foo.bar||"}},
    {"QuotedDotsDoNotNest", "[section.\"the.dot.stays\"]", {"3|section.\"the.dot.stays\"||"}},
    {"TextAfterBracketMakesAKey", "[this.is] an implicit key", {"2|[this.is] an implicit key||"}},
    {"UnclosedBracketIsUnknown", "[hello", {"0|[hello||"}},
    {"EmptyNameIsUnknown", "=hi!", {"0|=hi!||"}},
    {"InlineComment", "Hi again = there!\t\t# this is an inline comment",
     {"2|Hi again|there!|", "5| this is an inline comment||"}},
    {"SectionWithInlineComment", "[sec]   ; note\nk = v", {"3|sec||", "5| note||sec", "2|k|v|sec"}},
    {"GluedMarkersAreText", "tag = a#b;c", {"2|tag|a#b;c|"}},
    {"QuotedMarkersAreText", "comment = \"hey! see #johnsmith !\"", {"2|comment|\"hey! see #johnsmith !\"|"}},
    {"EscapesStayAsWritten", "path = a\\\\b\\\"c\\\"", {"2|path|a\\\\b\\\"c\\\"|"}},
    {"DisabledKey", "[s]\n;foo = bar", {"3|s||", "6|foo|bar|s"}},
    {"MarkerThenSpaceIsComment", "; foo = bar", {"4| foo = bar||"}},
    {"TwoMarkersAreComment", "##now=Sunday", {"4|now=Sunday||"}},
    {"DisabledImplicitIsComment", "#justaword", {"4|justaword||"}},
    {"DisabledSection", "#[old_section]", {"7|old_section||"}},
    {"ImplicitAndEmptyKeys", "verbose\nextras =", {"2|verbose||", "2|extras||"}},
    {"EmptyQuotesVanish", "k = x \"\" y\nq = \"\"", {"2|k|x y|", "2|q||"}},
    {"Continuation", "foo = this\\\nis\\\r\na value", {"2|foo|this is a value|"}},
    {"ContinuedSectionPath", "[NE\\\nW]\n[a.\\\nb]", {"3|NE W||", "3|a.b||"}},
    {"EscapedBackslashDoesNotContinue", "a = x\\\\\nb = y", {"2|a|x\\\\|", "2|b|y|"}},
    {"DisabledKeyContinues", "#k = a \\\n  #b", {"6|k|a b|"}},                       // ours: value text
    {"CommentWithoutMarkerEndsThere", "; x \\\nk = v", {"4| x \\||", "2|k|v|"}}, // ours
    {"BomCrLfAndVoidLines", "\xEF\xBB\xBFk=v\r\n  ''  \"\"  \r\n\r\n", {"2|k|v|"}},
    {"CrOnlyAndLfCrBreaks", "a=1\rb=2\n\rc=3", {"2|a|1|", "2|b|2|", "2|c|3|"}},
    {"NulBytesDropped", std::string("k\0ey = v\0al", 11), {"2|key|val|"}},
    {"LowercaseModeNamesOnly", "[My.Sec]\nMyKey = MyValue\n#Off = On", {"3|my.sec||", "2|mykey|MyValue|my.sec",
      "6|off|On|my.sec"}, true},
    {"LowercaseRelativePath", "[NEW]\n[.Sub]\nK = V", {"3|new||", "3|.sub||new", "2|k|V|new.sub"}, true},
    {"EmptyFile", "", {}},
};

// The row's name becomes the end of the test's name, so it must be unique in the table and hold
// only letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Ini, Dialect, ::testing::ValuesIn(kDialect),
                         [](const ::testing::TestParamInfo<DialectCase>& info) { return info.param.name; });

// Each format differs from the default in one field, so a refusal can be put down to that field
// alone.
TEST(LoadIniFile, RefusesOtherFormats)
{
    Seen seen;
    std::FILE* f = streamOf("k = v");
    ASSERT_NE(f, nullptr);
    IniFormat unixLike = INI_DEFAULT_FORMAT;
    unixLike.delimiter_symbol = INI_ANY_SPACE;
    IniFormat caseSensitive = INI_DEFAULT_FORMAT;
    caseSensitive.case_sensitive = 1;
    IniFormat noMultiline = INI_DEFAULT_FORMAT;
    noMultiline.multiline_nodes = 3;
    for (IniFormat format : {unixLike, caseSensitive, noMultiline}) {
        const int r = load_ini_file(f, format, nullptr, collect, &seen);
        EXPECT_EQ(r, CONFINI_EFORMAT);
        // Callers may test for failure with the CONFINI_ERROR bit instead of comparing codes, so
        // the format error has to carry it.
        EXPECT_NE(r & CONFINI_ERROR, 0);
    }
    // The three loads share one Seen, so this single check covers them all.
    EXPECT_TRUE(seen.nodes.empty());
    std::fclose(f);
}

// Pins the memory layout of the format in both directions: the constant must read as 3D 00 00,
// where 3D is the '=' sign, and a format built from these bytes must be accepted by the reader.
TEST(LoadIniFile, FormatBytesAre3D0000)
{
    unsigned char bytes[3] = {};
    std::memcpy(bytes, &INI_DEFAULT_FORMAT, sizeof bytes);
    EXPECT_EQ(bytes[0], 0x3D);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x00);
    IniFormat fromBytes;
    const unsigned char wanted[3] = {0x3D, 0x00, 0x00};
    // The length comes from IniFormat, so the copy relies on that type being no larger than the
    // three bytes of the source.
    std::memcpy(&fromBytes, wanted, sizeof fromBytes);
    std::FILE* f = streamOf("k = v");
    ASSERT_NE(f, nullptr);
    Seen seen;
    EXPECT_EQ(load_ini_file(f, fromBytes, nullptr, collect, &seen), CONFINI_SUCCESS);
    EXPECT_EQ(seen.nodes.size(), 1U);
    std::fclose(f);
}

// Stops on the second of three keys. Two nodes are expected because the one that stops the run has
// been recorded, and c must not follow.
TEST(LoadIniFile, HandlerStopGivesFeintrAndNoFurtherNodes)
{
    Seen seen;
    seen.stopAt = 1;
    EXPECT_EQ(parseText("a=1\nb=2\nc=3", &seen), CONFINI_FEINTR);
    EXPECT_EQ(seen.nodes.size(), 2U);
}

// Expects user data to point at two size_t values: the member count goes into the first, the byte
// count into the second. Returning 0 lets the load go on.
int countMembers(IniStatistics* statistics, void* userData)
{
    auto* out = static_cast<std::size_t*>(userData);
    out[0] = statistics->members;
    out[1] = statistics->bytes;
    return 0;
}

// By the dialect table this text gives four nodes: a section, a key, its inline comment and a
// disabled key; the blank line gives none. The byte count is the whole text, 4 + 10 + 1 + 5 = 20,
// line breaks included.
TEST(LoadIniFile, StatisticsCountDispatchesAndBytes)
{
    const std::string text = "[a]\nk = v # c\n\n;x=y\n";
    std::FILE* f = streamOf(text);
    ASSERT_NE(f, nullptr);
    std::size_t stats[2] = {};
    // This load does not go through parseText, so the global mode is set here by hand.
    ini_global_set_lowercase_mode(false);
    // The statistics and the dispatches share user data here, so count the dispatches apart.
    EXPECT_EQ(load_ini_file(f, INI_DEFAULT_FORMAT, countMembers, nullptr, stats), CONFINI_SUCCESS);
    std::fclose(f);
    Seen seen;
    ASSERT_EQ(parseText(text, &seen), CONFINI_SUCCESS);
    EXPECT_EQ(stats[0], seen.nodes.size());
    EXPECT_EQ(stats[1], text.size());
}

int refuse(IniStatistics*, void*) { return 1; }

// The statistics handler runs ahead of the first dispatch, so its refusal leaves nodes empty. The
// code is CONFINI_IINTR, which tells this stop from one by the dispatch handler.
TEST(LoadIniFile, StatisticsHandlerStopDispatchesNothing)
{
    Seen seen;
    EXPECT_EQ(parseText("a=1", &seen, false, refuse), CONFINI_IINTR);
    EXPECT_TRUE(seen.nodes.empty());
}

TEST(LoadIniFile, StreamErrors)
{
    EXPECT_EQ(load_ini_file(nullptr, INI_DEFAULT_FORMAT, nullptr, nullptr, nullptr), CONFINI_EBADF);
    // A folder opens as a stream on Linux, but reading it fails.
    testsupport::TempFolder folder("ini_test");
    std::FILE* f = std::fopen(folder.path().c_str(), "r");
    ASSERT_NE(f, nullptr);
    Seen seen;
    EXPECT_EQ(load_ini_file(f, INI_DEFAULT_FORMAT, nullptr, collect, &seen), CONFINI_EIO);
    EXPECT_TRUE(seen.nodes.empty());
    std::fclose(f);
}

// Reads the byte at each reported length instead of calling strlen, so a length that points past
// the buffer is itself the access a sanitizer can report. The user data is a plain counter.
int countOnly(IniDispatch* d, void* userData)
{
    // Everything handed over is terminated where its length says.
    EXPECT_EQ(d->data[d->d_len], '\0');
    EXPECT_EQ(d->value[d->v_len], '\0');
    EXPECT_EQ(d->append_to[d->at_len], '\0');
    ++*static_cast<std::size_t*>(userData);
    return 0;
}

// Every prefix of a text full of the dialect's traps, and random byte soup, under the
// sanitizers: the reader must stay inside its buffers whatever it is given.
TEST(LoadIniFile, EveryPrefixAndRandomInputStayInBounds)
{
    const std::string tricky = "\xEF\xBB\xBF[ a . \"b.c\" ]\\\r\n; x \\\n ;y\n#k = 'v \\\n #w' ; c\nk = \"un"
                               "terminated\\\\\\\"\n[.r]\n[\"]x\n=\n\\\n'\"\n[\n]";
    // The bound is inclusive, so both the empty text and the full one are tried. Cuts in between
    // leave half a byte order mark, an open quote or a backslash as the last byte.
    for (std::size_t n = 0; n <= tricky.size(); ++n) {
        std::FILE* f = streamOf(tricky.substr(0, n));
        ASSERT_NE(f, nullptr);
        std::size_t count = 0;
        EXPECT_EQ(load_ini_file(f, INI_DEFAULT_FORMAT, nullptr, countOnly, &count), CONFINI_SUCCESS);
        std::fclose(f);
    }
    // The fixed seed makes the generator give the same texts on every run, so a failure can be
    // repeated.
    std::mt19937 rng(20261230);
    // The NUL written at the end is meant as a choice. The literal adds its own terminator after
    // it, and the minus one below drops only that, which leaves 16 characters to pick from.
    const char alphabet[] = "[]=.;#\"'\\ \t\r\nab\0";
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 199, so empty input can turn up here as well.
        std::string text(rng() % 200, ' ');
        for (char& c : text)
            c = alphabet[rng() % (sizeof alphabet - 1)];
        std::FILE* f = streamOf(text);
        ASSERT_NE(f, nullptr);
        std::size_t count = 0;
        EXPECT_EQ(load_ini_file(f, INI_DEFAULT_FORMAT, nullptr, countOnly, &count), CONFINI_SUCCESS);
        std::fclose(f);
    }
}

struct MatchCase {
    const char* simple;
    const char* ini;
    bool expected;
};

// Only the second string is read as INI source: its quotes fall away, blanks outside quotes shrink
// to one, and escapes are resolved. The first is taken literally, so "hello  world" with two
// spaces does not match "hello world". Case is ignored for ASCII letters only, as the row with the
// two-byte letters shows.
TEST(StringMatchSi, Table)
{
    const MatchCase cases[] = {
        {"password", "Password", true},
        {"NEW", "new", true},
        {"NEW", "\"new\"", true},
        {"NEW", "news", false},
        {"NEW", "ne", false},
        {"Hello world", "\"He\"l'lo' world", true},
        {"foo bar", "foo    bar", true},
        {"hello  world", "hello world", false},
        {"a b", "\"a  b\"", false},
        {"a  b", "\"a  b\"", true},
        {"a\"b", "a\\\"b", true},
        {"a\\b", "a\\\\b", true},
        {"\xC3\xA4", "\xC3\x84", false},
        {"", "", true},
        {"", "\"\"", true},
        {"x", "", false},
        {"meter", "METER", true},
        {"meter", "meters", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(ini_string_match_si(c.simple, c.ini, INI_DEFAULT_FORMAT), c.expected)
            << "simple '" << c.simple << "' ini '" << c.ini << "'";
    // A null on either side counts as no match.
    EXPECT_FALSE(ini_string_match_si(nullptr, "a", INI_DEFAULT_FORMAT));
    EXPECT_FALSE(ini_string_match_si("a", nullptr, INI_DEFAULT_FORMAT));
    // The same pair matches in the table above, so only the case flag can turn the result to
    // false.
    IniFormat caseSensitive = INI_DEFAULT_FORMAT;
    caseSensitive.case_sensitive = 1;
    EXPECT_FALSE(ini_string_match_si("password", "Password", caseSensitive));
}

struct Members {
    std::vector<std::string> texts;
    int stopAt = -1;
};

// Checks that indexes start at 0 and have no gaps by comparing each with the number of members
// stored so far. The member is stored before the stop is decided, so the stopping one is kept.
int collectMember(char* member, std::size_t length, std::size_t index, IniFormat, void* userData)
{
    Members* m = static_cast<Members*>(userData);
    EXPECT_EQ(std::strlen(member), length);
    EXPECT_EQ(index, m->texts.size());
    m->texts.emplace_back(member, length);
    return static_cast<int>(index) == m->stopAt ? 1 : 0;
}

struct SplitCase {
    const char* text;
    char delimiter;
    std::vector<std::string> expected;
};

// Quotes protect a delimiter but a backslash does not: a\,b splits after the backslash. Empty
// members count, so an empty text gives one and a delimiter at the end adds a last empty one. With
// INI_ANY_SPACE runs of blanks act as one and those at the ends give nothing. A quote as delimiter
// splits nothing.
TEST(ArraySplit, Table)
{
    const SplitCase cases[] = {
        {"first .   second   . third", '.', {"first", "second", "third"}},
        {"Asia, 'North America', x", ',', {"Asia", "'North America'", "x"}},
        {"'a,b', c", ',', {"'a,b'", "c"}},
        {"\"a\\\"b,c\", d", ',', {"\"a\\\"b,c\"", "d"}},
        {"a\\,b", ',', {"a\\", "b"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"", ',', {""}},
        {"(0, 0) (99, 99)", ')', {"(0, 0", "(99, 99", ""}},
        {"a, b", '"', {"a, b"}},
        {"  a   b\tc ", INI_ANY_SPACE, {"a", "b", "c"}},
    };
    for (const SplitCase& c : cases) {
        // The split takes a writable string, so each row works on its own copy and not on the
        // literal.
        std::string buffer = c.text;
        Members m;
        EXPECT_EQ(ini_array_split(buffer.data(), c.delimiter, INI_DEFAULT_FORMAT, collectMember, &m), CONFINI_SUCCESS);
        EXPECT_EQ(m.texts, c.expected) << "text '" << c.text << "'";
    }
}

TEST(ArraySplit, HandlerStopAndNullString)
{
    std::string buffer = "a, b, c";
    Members m;
    m.stopAt = 0;
    EXPECT_EQ(ini_array_split(buffer.data(), ',', INI_DEFAULT_FORMAT, collectMember, &m), CONFINI_FEINTR);
    EXPECT_EQ(m.texts, std::vector<std::string>{"a"});
    // A null string has its own code, CONFINI_EROADDR, and is not treated as an empty text, which
    // would give one empty member.
    EXPECT_EQ(ini_array_split(nullptr, ',', INI_DEFAULT_FORMAT, collectMember, &m), CONFINI_EROADDR);
}

// Parsing skips leading blanks and ends at the first character that does not fit, so "2.5e1x" is
// 2.5 times 10. A quote fits nowhere, which makes a quoted number 0: quotes have to be removed
// before the call.
TEST(NumberHelpers, AreAtoiAndAtof)
{
    EXPECT_EQ(ini_get_int("  -42abc"), -42);
    EXPECT_EQ(ini_get_int("\"42\""), 0);
    EXPECT_DOUBLE_EQ(ini_get_double("2.5e1x"), 25.0);
    EXPECT_DOUBLE_EQ(ini_get_double(".5"), 0.5);
}

} // namespace
