#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "platform/os/text.h"

namespace {

// "%s" means a wide string in the log's formats; the C library wants "%ls" for that. The
// text between conversions goes over in one piece.
void widenStringConversions(const wchar_t* format, std::wstring& out)
{
    out.clear();
    for (const wchar_t* p = format; *p;) {
        const wchar_t* percent = std::wcschr(p, L'%');
        if (!percent) {
            out.append(p);
            break;
        }
        out.append(p, static_cast<std::size_t>(percent - p) + 1);
        p = percent;
        if (p[1] == L'%') {
            out.push_back(*++p);
            ++p;
            continue;
        }
        // Flags, width, precision and length up to the conversion character.
        bool hasLength = false;
        while (p[1] && std::wcschr(L"-+ #0123456789.*hlLqjzt'I", p[1])) {
            if (std::wcschr(L"hlLqjzt", p[1]))
                hasLength = true;
            out.push_back(*++p);
        }
        if (p[1] == L's' && !hasLength)
            out.push_back(L'l');
        ++p;
    }
}

} // namespace

namespace {

constexpr std::size_t kFirst = 512;

// One log line formatted: in a stack buffer when it fits, which costs no allocation, else in
// a grown one.
class FormattedLine {
public:
    FormattedLine(const wchar_t* format, std::va_list args)
    {
        std::wstring fmt;
        fmt.reserve(64);
        widenStringConversions(format, fmt);
        std::size_t size = kFirst;
        // "%f" prints a point whatever locale the host has set.
        const CLocaleScope cLocale;
        for (;;) {
            std::va_list copy;
            va_copy(copy, args);
            length_ = std::vswprintf(text_, size, fmt.c_str(), copy);
            va_end(copy);
            if (length_ >= 0 || size >= (std::size_t{1} << 24))
                break;
            // vswprintf does not say how much room it needs, so grow and try again.
            grown_.resize(size * 4);
            text_ = grown_.data();
            size = grown_.size();
        }
    }
    FormattedLine(const FormattedLine&) = delete;
    FormattedLine& operator=(const FormattedLine&) = delete;

    // -1 on a bad format.
    int length() const { return length_; }
    const wchar_t* text() const { return text_; }

private:
    wchar_t first_[kFirst];
    std::vector<wchar_t> grown_;
    wchar_t* text_ = first_;
    int length_ = -1;
};

void writeLine(const wchar_t* buffer, std::size_t length)
{
    char ascii[kFirst];
    bool plain = length <= kFirst;
    for (std::size_t i = 0; plain && i < length; ++i) {
        plain = buffer[i] >= 0 && buffer[i] < 0x80;
        ascii[i] = static_cast<char>(buffer[i]);
    }
    if (plain) {
        std::fwrite(ascii, 1, length, stdout);
    } else {
        const std::string utf8 = vendral::os::wideToUtf8(buffer, length);
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    }
    std::fflush(stdout);
}

} // namespace

int logPrint(const wchar_t* format, ...)
{
    if (!format)
        return -1;
    std::va_list args;
    va_start(args, format);
    const FormattedLine line(format, args);
    va_end(args);
    if (line.length() >= 0)
        writeLine(line.text(), static_cast<std::size_t>(line.length()));
    return line.length();
}

std::wstring logFormat(const wchar_t* format, ...)
{
    if (!format)
        return {};
    std::va_list args;
    va_start(args, format);
    const FormattedLine line(format, args);
    va_end(args);
    return line.length() < 0 ? std::wstring() : std::wstring(line.text(), static_cast<std::size_t>(line.length()));
}

void logText(const std::wstring& text)
{
    if (!text.empty())
        writeLine(text.data(), text.size());
}

std::wstring logWide(const std::string& utf8) { return vendral::os::utf8ToWide(utf8); }

std::uint8_t debugEnabled(const bool* flag)
{
    if (!flag)
        return 0;
    std::uint8_t byte = 0;
    std::memcpy(&byte, flag, 1);
    return byte;
}

std::uint64_t currentFileTime()
{
    std::uint64_t value = 0;
    vendral::os::systemTimeToFileTime(vendral::os::systemTimeNow(), &value);
    return value;
}

vendral::os::SystemTime elapsedSince(std::uint64_t start)
{
    const std::uint64_t minuend = currentFileTime();
    const std::uint64_t difference = minuend - start;
    vendral::os::SystemTime span{};
    if (!vendral::os::fileTimeToSystemTime(difference, &span))
        span = vendral::os::SystemTime{};
    return span;
}

double elapsedSeconds(const vendral::os::SystemTime& span)
{
    return span.hour * 3600.0 + span.minute * 60.0 + span.second + span.milliseconds / 1000.0;
}
