// Our INI reader against libconfini itself: the same files through both, the same dispatches
// (type, data, value, append_to, the matches of "NEW"), the same members of both splits the
// configuration makes, the same result. libconfini runs as ../shared/tools/ini-dump beside
// the repository (see that folder's README); without it the test is skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/ini/confini.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace {

const std::string kOracle = VENDRAL_INI_DUMP;

std::string shown(const char* text, std::size_t length)
{
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int appendMember(char* member, std::size_t length, std::size_t index, IniFormat, void* user)
{
    std::string& line = *static_cast<std::string*>(user);
    line += " [" + std::to_string(index) + ":" + shown(member, length) + "]";
    return 0;
}

int dumpNode(IniDispatch* d, void* user)
{
    std::string& out = *static_cast<std::string*>(user);
    if (d->type == INI_COMMENT || d->type == INI_INLINE_COMMENT)
        return 0;
    out += "type=" + std::to_string(d->type) + " data=<" + shown(d->data, d->d_len) + "> value=<" +
           shown(d->value, d->v_len) + "> append_to=<" + shown(d->append_to, d->at_len) + "> matchNEW(data)=" +
           (ini_string_match_si("NEW", d->data, d->format) ? "1" : "0") +
           " matchNEW(at)=" + (ini_string_match_si("NEW", d->append_to, d->format) ? "1" : "0") + "\n";
    if (d->type == INI_KEY) {
        for (char delimiter : {',', ')'}) {
            std::string copy(d->value, d->v_len);
            std::string line = std::string("   split '") + delimiter + "':";
            ini_array_split(copy.data(), delimiter, d->format, appendMember, &line);
            out += line + "\n";
        }
    }
    return 0;
}

// What our reader dispatches for the file, in the oracle's words.
std::string ourDump(const std::string& path)
{
    std::string out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return "cannot open " + path;
    ini_global_set_lowercase_mode(true);
    const int result = load_ini_file(file, INI_DEFAULT_FORMAT, nullptr, dumpNode, &out);
    ini_global_set_lowercase_mode(false);
    std::fclose(file);
    return out + "result=" + std::to_string(result) + "\n";
}

std::string oracleDump(const std::string& path)
{
    const testsupport::ProcessResult run = testsupport::runProcess({kOracle, path});
    return run.status == 0 ? run.out : "ini-dump failed (" + std::to_string(run.status) + "): " + run.err;
}

class IniDifferential : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(kOracle.c_str(), X_OK) != 0)
            GTEST_SKIP() << "libconfini's ini-dump is not at " << kOracle
                         << " (shared/tools beside the repository); the differential test needs it";
    }

    // Both readers on text; the first difference is reported with the file.
    bool same(const std::string& text, const std::string& what, bool report = true)
    {
        const std::string path = folder.write("case.cfg", text);
        const std::string theirs = oracleDump(path), ours = ourDump(path);
        // libconfini's own miscount (CONFINI_EOOR, "should never happen") is not a dialect.
        if (theirs.find("result=7\n") != std::string::npos)
            return true;
        if (report) {
            EXPECT_EQ(ours, theirs) << what << "\nfile: <" << shown(text.data(), text.size()) << ">";
        }
        return ours == theirs;
    }

    testsupport::TempFolder folder{"ini_differential"};
};

// Cases chosen for the dialect's corners, each as a whole file.
TEST_F(IniDifferential, DialectCases)
{
    const std::vector<std::string> cases = {
        // The two that once read differently.
        "[NEW]\nFILE = l'eau.asc \n",
        "[NEW]\nDIR = C:\\maps\\\"my maps\" ; note\n",
        // Quotes.
        "[NEW]\nDIR = \"a  b\"  c   d\n",
        "[NEW]\nDIR = 'it''s'\n",
        "[NEW]\nDIR = \"unclosed\nFILE = x\n",
        "[NEW]\nDIR = 'unclosed  \n",
        "[NEW]\nDIR = a \"\" b '' c\n",
        "[NEW]\nDIR = \"\"\n",
        "[NEW]\nDIR = \"a;b\" ;c\n",
        "[NEW]\nDIR = \"x\\\"y\" z\n",
        "[NEW]\nDIR = x\\\\\n",
        "[NEW]\nDIR = x\\\n y\n",
        "[NEW]\nDIR = \"x\\\n y\"\n",
        // Comments and disabled entries.
        "[NEW]\nk = v # c\nk2 = v#c\nk3 = v ;c ;d\n",
        "[NEW]\n#k = v\n# k = v\n##k = v\n;[s]\n#[s] x\n#word\n",
        "[NEW]\n#k = a \\\n#b\nk = c\n",
        "[NEW]\n;k = a \\\nnext = 1\n",
        "\"#\" = 1\n[NEW]\n",
        // Sections.
        "[NEW]\n[.sub]\nk = v\n[..x]\n[a . b]\n[a.\"b.c\"]\n[ NEW ]\nk = v\n",
        "[.top]\nk = v\n[NEW] trailing\n[NEW]x\n[NEW\n",
        "[]\nk = v\n[ ]\n[.]\n",
        "[\"NEW\"]\nk = v\n['N'EW]\nk = v\n",
        // Keys and values.
        "[NEW]\n=x\n = \nk=\nk==v\n  a  b  =  c  d  \nimplicit\n",
        "[NEW]\nCORNERS = (0, 0) (99, 99)\nCORNERS = (0,0),(99,99)\nSCALEXY = , a,, b ,\n",
        "[NEW]\nCORNERS = \"(0, 0)\" ('99, 99')\nSEGMENTS = (1, 2\n",
        // Bytes and line breaks.
        "\xEF\xBB\xBF[NEW]\r\nk = v\r\n\r\n",
        "[NEW]\rk = v\n\rk2 = w\r\n",
        std::string("[NEW]\nk = a\0b\n", 13),
        "[NEW]\nk = \t\v\f v \t\n",
        "[NEW]\nk = \xC3\xA4\xE2\x82\xAC\n\xC3\x84 = 1\n",
        "[NEW]\nk = v\\",
        "[NEW]\nk = v\\\n",
        "[NEW]\nk = a\\\r\nb\nk2 = c\\\rd\n",
        // Quotes left open, comments after escapes.
        "[NEW]\nk = a \"\nk2 = 'a  \nk3 = \"\nk4 = a\"\n'\n",
        "[NEW]\nk = \"a\" ; c\nk = a\\\"b ; c\nk = a\\\"b\" ; c\nk = x\\;\" ; c\nk = x\\=\" ; c\n",
        "[NEW]\nk = \"a\\xb\" ; c\nk = 'a\\'b' ; c\nk = \"a\\\\b\" ; c\n",
        "[NEW]\nE=\"\" x\nk = \"\" y\n",
        // Disabled sections nest among themselves until an active node.
        "[a]\n;[s]\n;k = 1\nk2 = 2\n;k3 = 3\n#[.t]\n;[.u]\n;k4 = 4\n[b]\n;k5 = 5\n[.c]\n#[.d]\n=x\n;k6 = 6\n",
        "[a]\n[.]\nk = 1\n#[.]\n[.b]\n",
        "[a]\\\n[b] \\\n",
        "",
        "\n\n  \n",
    };
    for (const std::string& text : cases)
        same(text, "table case");
}

// Configurations as people write them, line by line: sections (nested, disabled), keys with
// values of paths, numbers, pairs and quoted text, comments after them, continued lines, the
// line break of either system. Their parts come from the characters the dialect treats
// specially: blanks, both quotes (in pairs), backslashes, markers, brackets, dots, commas.
std::string generatedConfiguration(std::mt19937& random)
{
    static const std::vector<std::string> words = {
        "x", "DIR", "FILE", "NEW", "new", "C:\\maps\\dem", "C:\\maps", "/data/dem", "l'eau", "my  maps", "dem 1.asc",
        ".asc", "\xC3\xA9t\xC3\xA9", "33N", "33 S", "-9999", "1.5", "(0, 0)", "(9, 9)", "(0,0),(9,9)", "2, 3",
        ",", ")", "(", "=", ".", "a;b", "a#b", "\\\\", "\\\"", "\\'", "\t",
    };
    static const std::vector<std::string> blanks = {" ", " ", "  ", "\t", ""};
    static const std::vector<std::string> breaks = {"\n", "\n", "\n", "\r\n", "\r", " \\\n"};
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    auto text = [&](int most) {
        std::string t;
        const int n = std::uniform_int_distribution<int>(1, most)(random);
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                t += pick(blanks);
            if (chance(15)) {
                const std::string q = chance(50) ? "\"" : "'";
                t += q + (chance(20) ? "" : pick(words)) + (chance(30) ? pick(blanks) + pick(words) : "") + q;
            } else {
                t += pick(words);
            }
        }
        return t;
    };
    // Key names begin with a letter and hold no backslash (the quirks of those are the dialect
    // table's business).
    auto name = [&]() {
        return pick({"DIR", "FILE", "CORNERS", "NODATA", "key", "x"}) +
               (chance(30) ? pick({" x", "_2", " 'a b'", " \"NEW\"", "\xC3\xA9", ".asc"}) : "");
    };
    auto comment = [&]() { return chance(25) ? pick({" ;", " #", "\t;", "  # "}) + text(2) : std::string(); };
    std::string file;
    const int lines = std::uniform_int_distribution<int>(1, 10)(random);
    int kind = std::uniform_int_distribution<int>(0, 9)(random);
    for (int l = 0; l < lines; ++l) {
        file += pick({"", "", " ", "\t"});
        switch (kind) {
        case 0: file += "[NEW]" + comment(); break;
        case 1: file += "[" + pick({"", ".", " "}) + text(2) + "]" + comment(); break;
        case 2: file += pick({";", "#", "; ", "##"}) + name() + pick({" = ", "="}) + text(3); break;
        case 3: file += pick({";", "#"}) + "[" + pick({"", "."}) + text(1) + "]"; break;
        case 4: file += pick({"; ", "# ", ";", "#"}) + text(4); break;
        case 5: file += name() + pick(blanks) + text(2); break;
        default: file += name() + pick({" = ", "=", " =", "= "}) + text(4) + comment(); break;
        }
        // A key's line may go on into a line of more text, never into a comment's line (where
        // a backslash earlier in the line decides for libconfini whether it does).
        const int next = std::uniform_int_distribution<int>(0, 9)(random);
        const bool keyLine = kind >= 5 && file.find_first_of(";#", file.find_last_of("\n\r") + 1) == std::string::npos;
        file += keyLine && next >= 5 ? pick(breaks) : pick({"\n", "\n", "\r\n", "\r"});
        kind = next;
    }
    return file;
}

TEST_F(IniDifferential, GeneratedConfigurations)
{
    std::mt19937 random(15);
    int differences = 0;
    constexpr int kFiles = 3000;
    for (int n = 0; n < kFiles; ++n)
        if (!same(generatedConfiguration(random), "generated file " + std::to_string(n), differences < 3))
            ++differences;
    EXPECT_EQ(differences, 0) << "of " << kFiles << " files";
}

} // namespace
