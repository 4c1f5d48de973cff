/*
 * Converts text between UTF-8 and wide strings without ever reporting an error: malformed input
 * turns into replacement characters in the output. Both directions use isScalar, so they agree on
 * which values are legal. The string overloads pass data and size to the pointer versions, so
 * embedded zero characters are converted like the rest.
 */
#include "platform/os/text.h"

#include <cstdint>
#include <cwchar>

namespace vendral::os {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The low bits go out in groups of six, each marked with 0x80, and the lead byte takes what is
// left: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (!isScalar(c))
        c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::wstring utf8ToWide(const char* text, std::size_t length)
{
    std::wstring out;
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        int extra = 0;
        char32_t c = 0;
        // The smallest value that needs this many bytes, to catch overlong forms: C0 AF decodes to
        // 0x2F, below 0x80, and ends as two U+FFFD, one for each byte.
        char32_t minimum = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, minimum = 0x10000;
        } else {
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        // Reaches extra + 1, the length of the whole sequence, only when no continuation byte is
        // missing.
        std::size_t j = 1;
        for (; j <= static_cast<std::size_t>(extra); ++j) {
            if (i + j >= length || (s[i + j] & 0xC0) != 0x80)
                break;
            c = (c << 6) | (s[i + j] & 0x3F);
        }
        if (j <= static_cast<std::size_t>(extra) || c < minimum || !isScalar(c)) {
            // Skip only the lead byte so that a valid sequence after it is still read.
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += j;
    }
    return out;
}

std::wstring utf8ToWide(const std::string& text) { return utf8ToWide(text.data(), text.size()); }

std::string wideToUtf8(const wchar_t* text, std::size_t length)
{
    std::string out;
    out.reserve(length);
    // Through uint32_t a negative wchar_t becomes a value above 0x10FFFF, which appendUtf8
    // replaces.
    for (std::size_t i = 0; i < length; ++i)
        appendUtf8(out, static_cast<char32_t>(static_cast<std::uint32_t>(text[i])));
    return out;
}

std::string wideToUtf8(const std::wstring& text) { return wideToUtf8(text.data(), text.size()); }

} // namespace vendral::os
