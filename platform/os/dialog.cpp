/*
 * Asks for one check box setting, taking the answer from an environment variable or from a text
 * box drawn on the controlling terminal. runCheckBoxDialog picks the source; runOnTerminal saves
 * the terminal's mode, switches to byte-wise input and puts the saved mode back afterwards. In
 * between, TextDialog::run loops: readKey turns bytes into a Key, the key moves the focus or
 * toggles the box, and draw paints the six lines again. The mode must be switched first, because
 * readKey expects single bytes, Ctrl-C included, as they are typed.
 */
#include "platform/os/dialog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/os/signal_cleanup.h"

namespace vendral::os {
namespace {

// The values are the tab order: run steps through them modulo kFocusCount, which therefore has to
// stay last.
enum Focus { kFocusOk = 0, kFocusCancel = 1, kFocusBox = 2, kFocusCount = 3 };

enum Key { kKeyNone, kKeyNext, kKeyPrevious, kKeySpace, kKeyEnter, kKeyEscape, kKeyEnd };

// Columns a UTF-8 text takes, taking every code point as one column.
std::size_t columns(const std::string& text)
{
    // Continuation bytes of UTF-8 have the form 10xxxxxx and are skipped, so "é" (C3 A9) counts as
    // one.
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// A line feed or escape byte in a text would break the six-line layout that run's cursor moves
// rely on. Null becomes an empty text; bytes from 0x80 up stay, which keeps UTF-8 whole.
std::string stripControls(const char* text)
{
    std::string out = text ? text : "";
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return out;
}

class TextDialog {
public:
    TextDialog(int tty, std::string title, std::string label, bool checked)
        : tty_(tty), title_(std::move(title)), label_(std::move(label)), checked_(checked)
    {
        std::size_t inner = 34;
        inner = std::max(inner, columns(title_) + 6);
        inner = std::max(inner, columns(label_) + 8);
        inner_ = inner;
    }

    // Runs until a button is pressed; the result, with the box's state in *checked on OK.
    int run(bool* checked)
    {
        write("\033[?25l\r");
        draw();
        // Leaving the loop by Escape or at the end of input keeps this value.
        int result = kDialogCancel;
        for (;;) {
            Key key = readKey();
            if (key == kKeyEnd || key == kKeyEscape)
                break;
            // The focus wraps both ways; adding kFocusCount first avoids a negative remainder, so
            // going back from OK gives (0 + 3 - 1) % 3 = 2, the box.
            if (key == kKeyNext)
                focus_ = (focus_ + 1) % kFocusCount;
            else if (key == kKeyPrevious)
                focus_ = (focus_ + kFocusCount - 1) % kFocusCount;
            else if (key == kKeySpace && focus_ == kFocusBox)
                checked_ = !checked_;
            else if (key == kKeySpace || key == kKeyEnter) {
                // Space on the box was handled above, so with the box focused only Enter gets
                // here, and it counts as OK.
                result = focus_ == kFocusCancel ? kDialogCancel : kDialogOk;
                break;
            }
            if (key != kKeyNone) {
                // draw leaves the cursor on the last of its six lines, so five lines up is the
                // first one again.
                write("\r\033[5A");
                draw();
            }
        }
        // Leave the terminal as it was before the dialog.
        write("\r\033[5A\033[J\033[?25h");
        if (result == kDialogOk)
            *checked = checked_;
        return result;
    }

private:
    void write(const std::string& bytes)
    {
        // A write may take only part of the bytes, so the rest is sent in further rounds. An error
        // abandons the output without telling the caller; the dialog still reads keys.
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(tty_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    // The escape sequences take no columns on screen, so draw computes its padding from the plain
    // text and not from this result.
    std::string highlighted(const std::string& text, bool focused) const
    {
        return focused ? "\033[7m" + text + "\033[0m" : text;
    }

    void draw()
    {
        const std::string top = "+- " + title_ + " " + std::string(inner_ - columns(title_) - 3, '-') + "+";
        const std::string blank = "|" + std::string(inner_, ' ') + "|";
        const std::string box = std::string(checked_ ? "[x] " : "[ ] ") + label_;
        const std::string boxLine = "|  " + highlighted(box, focus_ == kFocusBox) +
                                    std::string(inner_ - 2 - columns(box), ' ') + "|";
        const std::string ok = "[  OK  ]";
        const std::string cancel = "[ Cancel ]";
        // 8 + 1 + 10 + 2 = 21 columns, the last two being the blanks before the right border; at
        // the minimum width of 34 this leaves 13 blanks on the left.
        const std::size_t buttons = ok.size() + 1 + cancel.size() + 2;
        const std::string buttonLine = "|" + std::string(inner_ - buttons, ' ') + highlighted(ok, focus_ == kFocusOk) +
                                       " " + highlighted(cancel, focus_ == kFocusCancel) + "  |";
        const std::string bottom = "+" + std::string(inner_, '-') + "+";
        // Each line is cleared before it is painted. No line break follows the bottom border, as
        // run's moves of five lines depend on the cursor staying there.
        write("\033[K" + top + "\r\n\033[K" + blank + "\r\n\033[K" + boxLine + "\r\n\033[K" + blank + "\r\n\033[K" +
              buttonLine + "\r\n\033[K" + bottom);
    }

    // One byte, or -1 at the end of input. waitMs < 0 waits for ever.
    int readByte(int waitMs)
    {
        for (;;) {
            if (waitMs >= 0) {
                pollfd p{tty_, POLLIN, 0};
                int ready = ::poll(&p, 1, waitMs);
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready <= 0)
                    return -1;
            }
            // Unsigned, so that a byte 0xFF is returned as 255 and not mistaken for the -1 of the
            // end of input.
            unsigned char c;
            ssize_t n = ::read(tty_, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            return n == 1 ? c : -1;
        }
    }

    Key readKey()
    {
        int c = readByte(-1);
        switch (c) {
        case -1: return kKeyEnd;
        case '\t': return kKeyNext;
        case ' ': return kKeySpace;
        case '\r':
        case '\n': return kKeyEnter;
        case 3: return kKeyEscape; // Ctrl-C: signals are off while the dialog reads
        case 27: break;
        default: return kKeyNone;
        }
        // A lone Escape, or the start of a key's sequence (CSI or SS3).
        int next = readByte(50);
        // Nothing within 50 ms means the Escape key itself was pressed, since a terminal sends the
        // bytes of a key sequence together.
        if (next == -1)
            return kKeyEscape;
        if (next != '[' && next != 'O')
            return kKeyNone;
        int final = readByte(50);
        // A modified arrow such as ESC [ 1 ; 5 C has its "1", ";" and "5" skipped here, and the C
        // then counts as the plain arrow.
        while (final != -1 && (final < 0x40 || final > 0x7e)) // parameters of the sequence
            final = readByte(50);
        switch (final) {
        case 'A':
        case 'D':
        case 'Z': return kKeyPrevious; // up, left, Shift-Tab
        case 'B':
        case 'C': return kKeyNext; // down, right
        default: return kKeyNone;
        }
    }

    int tty_;
    std::string title_;
    std::string label_;
    bool checked_;
    std::size_t inner_ = 0;
    int focus_ = kFocusOk;
};

struct SavedTerminal {
    int tty;
    termios mode;
};

// Run by a signal that ends the dialog: echo and line editing back, and the cursor shown.
void restoreTerminal(void* data)
{
    // This runs in a signal's context, so it keeps to write and tcsetattr, which POSIX allows in
    // signal handlers.
    const auto* saved = static_cast<const SavedTerminal*>(data);
    static const char showCursor[] = "\033[0m\033[?25h\r\n";
    ssize_t ignored = ::write(saved->tty, showCursor, sizeof showCursor - 1);
    (void)ignored;
    ::tcsetattr(saved->tty, TCSANOW, &saved->mode);
}

int runOnTerminal(int tty, const char* title, const char* label, bool* checked)
{
    termios saved;
    if (::tcgetattr(tty, &saved) != 0)
        return kDialogCancel;
    termios raw = saved;
    // Without ICANON bytes arrive before Enter is pressed, and without ISIG Ctrl-C arrives as byte
    // 3, which readKey treats as Escape.
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL | INLCR);
    // A read waits for one byte with no time limit, which readByte(-1) relies on.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    SavedTerminal restore{tty, saved};
    // Set up before the mode changes, so that there is no moment in raw mode without it. It points
    // at restore, which is declared earlier and so outlives it.
    SignalCleanup cleanup(restoreTerminal, &restore);
    if (::tcsetattr(tty, TCSANOW, &raw) != 0)
        return kDialogCancel;
    TextDialog dialog(tty, stripControls(title), stripControls(label), *checked);
    int result = dialog.run(checked);
    ::tcsetattr(tty, TCSANOW, &saved);
    return result;
}

} // namespace

int runCheckBoxDialog(const char* title, const char* label, bool* checked)
{
    if (!checked)
        return kDialogCancel;
    // A variable that is set but empty still counts as an answer, and cancels.
    if (const char* answer = std::getenv(kDialogAnswerVariable)) {
        if (std::strcmp(answer, "debug-on") == 0 || std::strcmp(answer, "debug-off") == 0) {
            *checked = std::strcmp(answer, "debug-on") == 0;
            return kDialogOk;
        }
        return kDialogCancel;
    }
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return kDialogCancel;
    int result = ::isatty(tty) ? runOnTerminal(tty, title, label, checked) : kDialogCancel;
    ::close(tty);
    return result;
}

} // namespace vendral::os
