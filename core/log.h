// The one log channel: formatted wide-character lines written to standard output as UTF-8,
// and the time helpers with which a section's build time is reported.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/clock.h"

// Formats with the C library's wide printf rules, except that "%s" takes a wide string
// (const wchar_t*), as the log's format strings expect; "%d" takes an int32, "%f" a double
// (printed with a point in every locale).
// Nothing is added to the text. The result is written to standard output as UTF-8 in one
// narrow write and flushed. Returns the number of wide characters written, -1 on a bad format.
int logPrint(const wchar_t* format, ...);
// The text logPrint would write, for a line that is logged later (empty on a bad format).
std::wstring logFormat(const wchar_t* format, ...);
// Writes text formatted by logFormat as logPrint writes its lines; nothing for an empty text.
void logText(const std::wstring& text);
// UTF-8 text (a path, a system's name) as the wide string a "%s" of a log format takes.
std::wstring logWide(const std::string& utf8);

// The byte of a debug flag: a call site writes its line only when this equals 1.
std::uint8_t debugEnabled(const bool* flag);

// 100-nanosecond intervals since 1601-01-01 00:00 UTC, always whole milliseconds.
std::uint64_t currentFileTime();

// Calendar breakdown of the time passed since start (a value of currentFileTime): the date
// 1601-01-01 plus the span. A clock set back gives an all-zero breakdown.
vendral::os::SystemTime elapsedSince(std::uint64_t start);

// hour * 3600 + minute * 60 + second + milliseconds / 1000; whole days are dropped.
double elapsedSeconds(const vendral::os::SystemTime& span);
