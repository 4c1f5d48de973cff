// Numbers read and written without the process locale: a host may set one whose decimal
// separator is a comma, and the configuration, the rasters and the log always use a point.
#pragma once

#include <cstddef>

#include <locale.h>

// Scans token as the C library's sscanf "%f" does in the "C" locale, giving exactly its float
// for every input: true and *value set when a number was scanned from the token's start
// (a numeric start such as "12abc" counts), false and *value untouched otherwise.
// token[length] must be NUL or white space, where sscanf would stop too. Plain decimals take
// a fast path; anything else goes to sscanf.
bool scanFloat(const char* token, std::size_t length, float* value);
// The same for double ("%lf").
bool scanDouble(const char* token, std::size_t length, double* value);

// One number as strtod takes it in the "C" locale (leading white space, a sign, decimal or
// hexadecimal digits, inf, nan) from the NUL-terminated text at p: true with *value set and p
// moved past the number, false with both untouched when no number starts there.
bool scanLeadingDouble(const char*& p, double* value);

// atof in the "C" locale: the leading number of text, 0.0 when there is none.
double parseDouble(const char* text);

// While it lives, the calling thread formats and scans in the "C" locale; the thread's
// previous locale comes back when it ends.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};
