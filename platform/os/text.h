// Text conversion between UTF-8 and wide strings (the equivalent of MultiByteToWideChar and back).
// wchar_t holds one Unicode code point on POSIX. Neither direction depends on the C locale.
#pragma once

#include <cstddef>
#include <string>

namespace vendral::os {

// Decodes UTF-8; a byte that does not start a valid sequence becomes U+FFFD and decoding goes on.
// Overlong forms, surrogates and code points above U+10FFFF count as invalid.
std::wstring utf8ToWide(const char* text, std::size_t length);
std::wstring utf8ToWide(const std::string& text);

// Encodes as UTF-8; a value that is not a Unicode scalar value becomes U+FFFD.
std::string wideToUtf8(const wchar_t* text, std::size_t length);
std::string wideToUtf8(const std::wstring& text);

} // namespace vendral::os
