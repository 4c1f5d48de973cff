#include "platform/ini/confini.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

bool INI_GLOBAL_LOWERCASE_MODE = false;

void ini_global_set_lowercase_mode(bool lowercase) { INI_GLOBAL_LOWERCASE_MODE = lowercase; }

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// A joined line break stays in the logical line as '\n' and counts as whitespace.
bool isSpace(char c) { return isBlank(c) || c == '\n' || c == '\r'; }

bool isMarker(char c) { return c == ';' || c == '#'; }

bool isEscapable(char c) { return c == '\\' || c == '\'' || c == '"'; }

bool isQuote(char c, IniFormat format)
{
    return (c == '\'' && !format.no_single_quotes) || (c == '"' && !format.no_double_quotes);
}

bool isEmptyPair(std::string_view s, std::size_t i, IniFormat format)
{
    return i + 1 < s.size() && isQuote(s[i], format) && s[i + 1] == s[i];
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameFormat(IniFormat a, IniFormat b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Position of the first character at or after from, outside quotes and not escaped, for which
// accept(s, i) holds; npos when there is none. from must lie outside quotes.
template <typename Accept>
std::size_t findUnquoted(std::string_view s, std::size_t from, IniFormat format, Accept accept)
{
    char quote = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' && i + 1 < s.size() && isEscapable(s[i + 1])) {
            ++i;
            continue;
        }
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (isQuote(c, format)) {
            quote = c;
            continue;
        }
        if (accept(s, i))
            return i;
    }
    return npos;
}

// A marker right after whitespace, outside quotes, starts an inline comment. Quotes are
// followed here as libconfini follows them when it looks for comments: the first character
// of a line (startOfNode) is never a quote or a backslash to it; a backslash makes every later
// quote mark plain, whatever character follows it, until the next backslash, whitespace, a
// marker or the key's delimiter.
std::size_t findInlineComment(std::string_view s, IniFormat format, bool startOfNode = true)
{
    char quote = 0;
    bool escaped = false;
    bool delimiterSeen = false;
    std::size_t first = 0;
    while (first < s.size()) {
        if (isSpace(s[first]))
            ++first;
        else if (isEmptyPair(s, first, format))
            first += 2;
        else
            break;
    }
    for (std::size_t i = startOfNode ? first + 1 : first; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\') {
            escaped = !escaped;
        } else if (isSpace(c)) {
            escaped = false;
        } else if (isQuote(c, format)) {
            if (!escaped) {
                if (!quote)
                    quote = c;
                else if (c == quote)
                    quote = 0;
            }
        } else if (isMarker(c)) {
            if (!quote && i > 0 && isSpace(s[i - 1]))
                return i;
            escaped = false;
        } else if (c == format.delimiter_symbol && !quote && !delimiterSeen) {
            delimiterSeen = true;
            escaped = false;
        }
    }
    return npos;
}

// Nothing but whitespace and empty quote pairs.
bool isVoid(std::string_view s, IniFormat format)
{
    std::size_t i = 0;
    while (i < s.size()) {
        if (isSpace(s[i]))
            ++i;
        else if (isEmptyPair(s, i, format))
            i += 2;
        else
            return false;
    }
    return true;
}

std::string_view trimSpaces(std::string_view s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Whether a quote opened in s is still open at its end (escapes \\ \' \" as the renderer
// reads them).
bool quoteOpenAtEnd(std::string_view s, IniFormat format)
{
    char quote = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' && i + 1 < s.size() && isEscapable(s[i + 1])) {
            ++i;
        } else if (quote) {
            if (c == quote)
                quote = 0;
        } else if (isQuote(c, format)) {
            quote = c;
        }
    }
    return quote != 0;
}

// Leading whitespace goes; trailing whitespace too, unless a quote left open at the end holds
// it.
std::string_view trimOutsideQuotes(std::string_view s, IniFormat format)
{
    std::size_t b = 0;
    while (b < s.size() && isSpace(s[b]))
        ++b;
    s.remove_prefix(b);
    if (quoteOpenAtEnd(s, format))
        return s;
    return trimSpaces(s);
}

// Names and values: trimmed, whitespace runs outside quotes made one space, empty quote pairs
// dropped with the whitespace around them; quoted text, quotes and escapes kept as written.
std::string renderText(std::string_view s, IniFormat format, bool isValue = false)
{
    std::string out;
    out.reserve(s.size());
    char quote = 0;
    // In a value, an empty pair right at the start counts as text: the blank after it stays.
    bool started = isValue && isEmptyPair(s, 0, format);
    bool pendingSpace = false;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        const bool escape = c == '\\' && i + 1 < s.size() && isEscapable(s[i + 1]);
        if (quote) {
            if (escape) {
                out.append(s.substr(i, 2));
                i += 2;
                continue;
            }
            if (c == quote)
                quote = 0;
            out.push_back(c);
            ++i;
            continue;
        }
        if (isQuote(c, format) && i + 1 == s.size() && i > 0 && isSpace(s[i - 1])) {
            // A quote that opens nothing at the very end: dropped, the blank before it kept.
            if (pendingSpace)
                out.push_back(' ');
            return out;
        }
        if (isSpace(c) || isEmptyPair(s, i, format)) {
            bool sawSpace = false;
            while (i < s.size()) {
                if (isSpace(s[i])) {
                    sawSpace = true;
                    ++i;
                } else if (isEmptyPair(s, i, format)) {
                    i += 2;
                } else {
                    break;
                }
            }
            if (sawSpace && started)
                pendingSpace = true;
            continue;
        }
        if (pendingSpace) {
            out.push_back(' ');
            pendingSpace = false;
        }
        started = true;
        if (escape) {
            out.append(s.substr(i, 2));
            i += 2;
            continue;
        }
        if (isQuote(c, format))
            quote = c;
        out.push_back(c);
        ++i;
    }
    return out;
}

// The text between the brackets: dot-separated parts, each rendered like a name; empty parts
// (dot runs, trailing dots) vanish. relative tells whether the path began with a dot.
std::string renderSectionPath(std::string_view inner, IniFormat format, bool* relative)
{
    const std::string_view trimmed = trimSpaces(inner);
    *relative = !trimmed.empty() && trimmed[0] == '.';
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = findUnquoted(trimmed, start, format,
                                       [](std::string_view t, std::size_t i) { return t[i] == '.'; });
        const std::size_t end = dot == npos ? trimmed.size() : dot;
        const std::string part = renderText(trimmed.substr(start, end - start), format);
        if (!part.empty()) {
            if (!out.empty())
                out.push_back('.');
            out += part;
        }
        if (dot == npos)
            break;
        start = dot + 1;
    }
    return out;
}

void lowerInPlace(std::string& s)
{
    for (char& c : s)
        c = lowerAscii(c);
}

// Where the parser hands its nodes: a counter, or the caller's handler.
struct Sink {
    Sink(IniFormat f, IniDispHandler h, void* u) : format(f), handler(h), userData(u) {}

    IniFormat format;
    IniDispHandler handler; // null: only count
    void* userData;
    std::size_t count = 0;
    std::vector<char> scratch;

    // Non-zero stops the parse.
    int take(std::uint_least8_t type, const std::string& data, const std::string& value, const std::string& appendTo)
    {
        const std::size_t id = count++;
        if (!handler)
            return 0;
        // data and value get their own copy, so that the handler may edit them in place;
        // append_to is const and shared with later nodes.
        scratch.assign(data.begin(), data.end());
        scratch.push_back('\0');
        scratch.insert(scratch.end(), value.begin(), value.end());
        scratch.push_back('\0');
        char* d = scratch.data();
        char* v = d + data.size() + 1;
        IniDispatch dispatch{format, type, d, v, appendTo.c_str(), data.size(), value.size(), appendTo.size(), id};
        return handler(&dispatch, userData);
    }
};

class Parser {
public:
    Parser(IniFormat format, bool lowercase, Sink* sink) : format_(format), lowercase_(lowercase), sink_(sink) {}

    // CONFINI_FEINTR as soon as the sink stops, else CONFINI_SUCCESS.
    int parse(std::string_view text)
    {
        std::string line;
        std::size_t pos = 0;
        while (pos < text.size()) {
            line.clear();
            std::size_t first = pos;
            while (first < text.size() && isBlank(text[first]))
                ++first;
            bool comment = first < text.size() && isMarker(text[first]);
            pos = readLogicalLine(text, pos, comment, &line);
            // A continued line is a comment when its joined text starts with a marker.
            const std::size_t lead = skipVoid(line, 0);
            comment = lead < line.size() && isMarker(line[lead]);
            if (comment)
                commentLine(line);
            else
                activeLine(line);
            if (stopped_)
                return CONFINI_FEINTR;
        }
        return CONFINI_SUCCESS;
    }

private:
    // Appends one logical line to line, joining continued physical lines; returns the position
    // after its last line break.
    std::size_t readLogicalLine(std::string_view text, std::size_t pos, bool comment, std::string* line)
    {
        for (;;) {
            std::size_t eol = pos;
            while (eol < text.size() && text[eol] != '\n' && text[eol] != '\r')
                ++eol;
            std::size_t next = eol;
            if (next < text.size()) {
                const char brk = text[next++];
                if (next < text.size() && (text[next] == '\n' || text[next] == '\r') && text[next] != brk)
                    ++next;
            }
            std::size_t backslashes = 0;
            while (backslashes < eol - pos && text[eol - 1 - backslashes] == '\\')
                ++backslashes;
            bool joined = eol < text.size() && backslashes % 2 == 1;
            std::size_t resume = next;
            // A comment, also one after a key, goes on only when the next line starts with a
            // marker, which is dropped.
            if (joined && (comment || findInlineComment(std::string(*line).append(text.substr(pos, eol - 1 - pos)),
                                                        format_) != npos)) {
                std::size_t m = next;
                while (m < text.size() && isBlank(text[m]))
                    ++m;
                joined = m < text.size() && isMarker(text[m]);
                resume = m + 1;
            }
            if (!joined) {
                line->append(text.substr(pos, eol - pos));
                return next;
            }
            // The line break itself stays, as written, and counts as whitespace.
            line->append(text.substr(pos, eol - 1 - pos));
            line->append(text.substr(eol, next - eol));
            pos = resume;
        }
    }

    void emit(std::uint_least8_t type, const std::string& data, const std::string& value, const std::string& appendTo)
    {
        if (!stopped_ && sink_->take(type, data, value, appendTo) != 0)
            stopped_ = true;
    }

    // Text of a comment: after the run of markers, kept as written.
    void emitComment(std::uint_least8_t type, std::string_view text)
    {
        std::size_t i = 0;
        while (i < text.size() && isBlank(text[i]))
            ++i;
        while (i < text.size() && isMarker(text[i]))
            ++i;
        emit(type, std::string(text.substr(i)), empty_, currentPath_);
    }

    enum class Kind { None, Unknown, Section, Key, ImplicitKey };

    struct Classified {
        Kind kind = Kind::None;
        std::string data;
        std::string value;
        bool relative = false;
    };

    // An unknown node's text: as written from its first character that is neither whitespace
    // nor part of an empty quote pair, blanks at its end included.
    std::string rawText(std::string_view body) const { return std::string(body.substr(skipVoid(body, 0))); }

    // The first position at or after from that is neither whitespace nor in an empty quote pair.
    std::size_t skipVoid(std::string_view s, std::size_t from) const
    {
        while (from < s.size()) {
            if (isSpace(s[from]))
                ++from;
            else if (isEmptyPair(s, from, format_))
                from += 2;
            else
                break;
        }
        return from;
    }

    Classified classify(std::string_view body)
    {
        Classified r;
        if (isVoid(body, format_))
            return r;
        const std::string_view trimmed = trimOutsideQuotes(body.substr(skipVoid(body, 0)), format_);
        if (trimmed[0] == '[') {
            const std::size_t close = findUnquoted(trimmed, 1, format_,
                                                   [](std::string_view t, std::size_t i) { return t[i] == ']'; });
            if (close == npos) {
                r.kind = Kind::Unknown;
                r.data = rawText(body);
                return r;
            }
            // After the bracket only blanks, or a backslash that ends the line.
            std::string_view after = trimmed.substr(close + 1);
            while (!after.empty() && isSpace(after.front()))
                after.remove_prefix(1);
            const std::size_t end = body.find_last_not_of(" \t\v\f\r\n");
            if (after == "\\" && end != npos && body[end] == '\\' && end + 1 == body.size())
                after = {};
            if (after.empty()) {
                r.kind = Kind::Section;
                r.data = renderSectionPath(trimmed.substr(1, close - 1), format_, &r.relative);
                return r;
            }
            // Text after the closing bracket: the line is a key.
        }
        const std::size_t eq = findUnquoted(trimmed, 0, format_,
                                            [](std::string_view t, std::size_t i) { return t[i] == '='; });
        if (eq == npos) {
            r.data = renderText(trimmed, format_);
            r.kind = r.data.empty() ? Kind::None : Kind::ImplicitKey;
            return r;
        }
        r.data = renderText(trimmed.substr(0, eq), format_);
        if (r.data.empty()) {
            r.kind = Kind::Unknown;
            r.data = rawText(body);
            return r;
        }
        r.kind = Kind::Key;
        r.value = renderText(trimmed.substr(eq + 1), format_, true);
        return r;
    }

    void activeLine(const std::string& line)
    {
        if (isVoid(line, format_))
            return;
        const std::size_t ic = findInlineComment(line, format_);
        // The one whitespace character before an inline comment goes with it.
        Classified c = classify(std::string_view(line).substr(0, ic == npos ? line.size() : ic - 1));
        switch (c.kind) {
        case Kind::None:
            break;
        case Kind::Unknown:
            emit(INI_UNKNOWN, c.data, empty_, currentPath_);
            disabledPath_ = currentPath_;
            break;
        case Kind::Section:
            if (lowercase_)
                lowerInPlace(c.data);
            if (c.relative && !currentPath_.empty()) {
                // The node itself stands in its parent, which is the current path until now;
                // "[.]" names that parent again.
                emit(INI_SECTION, "." + c.data, empty_, currentPath_);
                if (!c.data.empty()) {
                    currentPath_ += '.';
                    currentPath_ += c.data;
                }
            } else {
                emit(INI_SECTION, c.data, empty_, empty_);
                currentPath_ = c.data;
            }
            break;
        case Kind::Key:
        case Kind::ImplicitKey:
            if (lowercase_)
                lowerInPlace(c.data);
            emit(INI_KEY, c.data, c.value, currentPath_);
            break;
        }
        if (c.kind == Kind::Section || c.kind == Kind::Key || c.kind == Kind::ImplicitKey)
            disabledPath_ = currentPath_;
        if (ic != npos)
            emitComment(INI_INLINE_COMMENT, std::string_view(line).substr(ic));
    }

    void commentLine(const std::string& line)
    {
        std::size_t i = skipVoid(line, 0);
        std::size_t markers = 0;
        while (i + markers < line.size() && isMarker(line[i + markers]))
            ++markers;
        const std::string_view content = std::string_view(line).substr(i + markers);
        // Only one marker glued to a key with a delimiter, or to a section, disables an entry.
        if (markers == 1 && !content.empty() && !isSpace(content[0])) {
            const std::size_t ic = findInlineComment(content, format_, false);
            Classified c = classify(content.substr(0, ic == npos ? content.size() : ic - 1));
            if (c.kind == Kind::Section || c.kind == Kind::Key) {
                if (lowercase_)
                    lowerInPlace(c.data);
                // Disabled sections nest among themselves, from the last active node on.
                if (c.kind == Kind::Section) {
                    if (c.relative && !disabledPath_.empty()) {
                        emit(INI_DISABLED_SECTION, "." + c.data, empty_, disabledPath_);
                        if (!c.data.empty()) {
                            disabledPath_ += '.';
                            disabledPath_ += c.data;
                        }
                    } else {
                        emit(INI_DISABLED_SECTION, c.data, empty_, empty_);
                        disabledPath_ = c.data;
                    }
                } else {
                    emit(INI_DISABLED_KEY, c.data, c.value, disabledPath_);
                }
                if (ic != npos)
                    emitComment(INI_INLINE_COMMENT, content.substr(ic));
                return;
            }
        }
        emitComment(INI_COMMENT, line);
    }

    const IniFormat format_;
    const bool lowercase_;
    Sink* sink_;
    bool stopped_ = false;
    const std::string empty_;
    std::string currentPath_;
    std::string disabledPath_; // where disabled entries stand: the current path until a disabled section
};

// The whole rest of the stream; CONFINI_EIO on a read error.
int readStream(std::FILE* file, std::string* out)
{
    char chunk[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        out->append(chunk, got);
        if (got < sizeof chunk)
            return std::ferror(file) ? CONFINI_EIO : CONFINI_SUCCESS;
    }
}

// Drops a leading byte-order mark and every NUL byte.
void cleanBytes(std::string* text)
{
    if (text->compare(0, 3, "\xEF\xBB\xBF") == 0)
        text->erase(0, 3);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text->size(); ++i)
        if ((*text)[i] != '\0')
            (*text)[kept++] = (*text)[i];
    text->resize(kept);
}

// Reads ini_string as INI text, one parsed character at a time (see ini_string_match_si).
class ParsedChars {
public:
    ParsedChars(const char* text, IniFormat format) : s_(text), format_(format) {}

    // The next character, or -1 at the end.
    int next()
    {
        for (;;) {
            const char c = s_[pos_];
            if (c == '\0')
                return -1;
            const bool escape = c == '\\' && isEscapable(s_[pos_ + 1]);
            if (quote_) {
                if (escape) {
                    pos_ += 2;
                    return static_cast<unsigned char>(s_[pos_ - 1]);
                }
                ++pos_;
                if (c == quote_) {
                    quote_ = 0;
                    continue;
                }
                return static_cast<unsigned char>(c);
            }
            if (isSpace(c) || isEmptyPairHere()) {
                bool sawSpace = false;
                for (;;) {
                    if (isSpace(s_[pos_])) {
                        sawSpace = true;
                        ++pos_;
                    } else if (isEmptyPairHere()) {
                        pos_ += 2;
                    } else {
                        break;
                    }
                }
                if (sawSpace && started_)
                    pendingSpace_ = true;
                continue;
            }
            if (pendingSpace_) {
                pendingSpace_ = false;
                return ' ';
            }
            started_ = true;
            if (escape) {
                pos_ += 2;
                return static_cast<unsigned char>(s_[pos_ - 1]);
            }
            ++pos_;
            if (isQuote(c, format_)) {
                quote_ = c;
                continue;
            }
            return static_cast<unsigned char>(c);
        }
    }

private:
    bool isEmptyPairHere() const { return isQuote(s_[pos_], format_) && s_[pos_ + 1] == s_[pos_]; }

    const char* s_;
    IniFormat format_;
    std::size_t pos_ = 0;
    char quote_ = 0;
    bool started_ = false;
    bool pendingSpace_ = false;
};

} // namespace

int load_ini_file(std::FILE* ini_file, IniFormat format, IniStatsHandler f_init, IniDispHandler f_foreach,
                  void* user_data)
{
    if (!sameFormat(format, INI_DEFAULT_FORMAT))
        return CONFINI_EFORMAT;
    if (!ini_file)
        return CONFINI_EBADF;
    try {
        std::string text;
        const int readResult = readStream(ini_file, &text);
        if (readResult != CONFINI_SUCCESS)
            return readResult;
        const std::size_t bytes = text.size();
        cleanBytes(&text);
        const bool lowercase = INI_GLOBAL_LOWERCASE_MODE;
        if (f_init) {
            // The statistics come first, so the nodes are counted in a pass of their own.
            Sink counter(format, nullptr, nullptr);
            Parser(format, lowercase, &counter).parse(text);
            IniStatistics statistics{format, bytes, counter.count};
            if (f_init(&statistics, user_data) != 0)
                return CONFINI_IINTR;
        }
        if (!f_foreach)
            return CONFINI_SUCCESS;
        Sink dispatcher(format, f_foreach, user_data);
        return Parser(format, lowercase, &dispatcher).parse(text);
    } catch (const std::bad_alloc&) {
        return CONFINI_ENOMEM;
    } catch (const std::length_error&) {
        return CONFINI_EFBIG;
    }
}

bool ini_string_match_si(const char* simple_string, const char* ini_string, IniFormat format)
{
    if (!simple_string || !ini_string)
        return false;
    ParsedChars parsed(ini_string, format);
    for (std::size_t i = 0;; ++i) {
        int a = simple_string[i] == '\0' ? -1 : static_cast<unsigned char>(simple_string[i]);
        int b = parsed.next();
        if (!format.case_sensitive) {
            if (a >= 'A' && a <= 'Z')
                a += 'a' - 'A';
            if (b >= 'A' && b <= 'Z')
                b += 'a' - 'A';
        }
        if (a != b)
            return false;
        if (a == -1)
            return true;
    }
}

int ini_array_split(char* ini_string, char delimiter, IniFormat format, IniStrHandler f_foreach, void* user_data)
{
    if (!ini_string)
        return CONFINI_EROADDR;
    const std::size_t n = std::strlen(ini_string);
    const std::string_view s(ini_string, n);
    const bool whole = delimiter == '\\' || isQuote(delimiter, format);
    const bool anySpace = delimiter == INI_ANY_SPACE;
    std::size_t start = 0;
    if (anySpace) {
        while (start < n && isSpace(s[start]))
            ini_string[start++] = '\0';
    }
    for (std::size_t index = 0;; ++index) {
        std::size_t end = n;
        if (!whole) {
            const std::size_t found = findUnquoted(s.substr(start), 0, format, [&](std::string_view t, std::size_t i) {
                return anySpace ? isSpace(t[i]) : t[i] == delimiter;
            });
            if (found != npos)
                end = start + found;
        }
        std::size_t next = end;
        if (end < n) {
            ini_string[next++] = '\0';
            if (anySpace)
                while (next < n && isSpace(s[next]))
                    ini_string[next++] = '\0';
        }
        std::size_t b = start;
        std::size_t e = end;
        while (b < e && isSpace(s[b]))
            ini_string[b++] = '\0';
        while (e > b && isSpace(s[e - 1]))
            ini_string[--e] = '\0';
        if (f_foreach && f_foreach(ini_string + b, e - b, index, format, user_data) != 0)
            return CONFINI_FEINTR;
        if (end >= n || (anySpace && next >= n))
            return CONFINI_SUCCESS;
        start = next;
    }
}
