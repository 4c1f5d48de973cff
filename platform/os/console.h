// The debug console (the equivalent of AllocConsole, AttachConsole, SetConsoleTitleW and
// FreeConsole). The host runs in a terminal, so the console is that terminal: opening it binds
// standard input, output and error to the controlling terminal until it is freed. Without a
// terminal no console is opened and the streams stay where they point.
// One console per process; not thread-safe (the import runs on one thread).
#pragma once

namespace vendral::os {

// true when a console was opened: standard output was a terminal and the controlling terminal
// (/dev/tty) could be opened. The standard streams are then flushed and file descriptors 0, 1
// and 2 reopened on the terminal (input for reading, output and error for writing); what they
// pointed at before is kept for freeConsole. false, with nothing changed, otherwise or when a
// console is already open.
bool allocConsole();

// Sets the terminal's window title (the xterm title sequence) while a console is open; the
// previous title is pushed on the terminal's title stack by allocConsole and restored by
// freeConsole. false when no console is open.
bool setConsoleTitle(const wchar_t* title);

// Flushes the standard streams and puts descriptors 0, 1 and 2 back as they were before
// allocConsole. false when no console was open.
bool freeConsole();

// Whether a console is open now.
bool consoleIsOpen();

} // namespace vendral::os
