/*
 * Checks the check box dialog along its three ways to a result: an answer from the environment, no
 * terminal at all, and keys typed on a terminal. The cases without a prepared answer run in a
 * child, which hands back the button and the box state in one exit code. Cancelling must always
 * leave the caller's box state as it was before the dialog.
 */
#include "platform/os/dialog.h"

#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/pty_session.h"

namespace {

// Sets or removes the answer variable for one scope.
class AnswerScope {
public:
    // The old value is copied before the variable changes, because the pointer from getenv need
    // not stay valid after setenv. A null value removes the variable, while an empty string sets
    // it to empty.
    explicit AnswerScope(const char* value)
    {
        if (const char* old = std::getenv(vendral::os::kDialogAnswerVariable)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            ::setenv(vendral::os::kDialogAnswerVariable, value, 1);
        else
            ::unsetenv(vendral::os::kDialogAnswerVariable);
    }
    ~AnswerScope()
    {
        if (had_)
            ::setenv(vendral::os::kDialogAnswerVariable, old_.c_str(), 1);
        else
            ::unsetenv(vendral::os::kDialogAnswerVariable);
    }

private:
    // Keeps a variable that was not set apart from one that was set to an empty string, since old_
    // is empty in both cases.
    bool had_ = false;
    std::string old_;
};

// The child's exit code carries the result and the box: result * 10 + checked.
int encode(int result, bool checked) { return result * 10 + (checked ? 1 : 0); }

} // namespace

// The answer is matched with its case, so DEBUG-ON counts as unknown, and unknown or empty answers
// act as Cancel. The box is tried in both states to show that debug-on sets it and does not toggle
// it.
TEST(DialogTest, AnswerGivenToTheProcessActsAsTheUser)
{
    struct Case {
        const char* answer;
        bool before;
        int result;
        bool after;
    };
    const Case cases[] = {
        {"debug-on", false, vendral::os::kDialogOk, true},
        {"debug-on", true, vendral::os::kDialogOk, true},
        {"debug-off", true, vendral::os::kDialogOk, false},
        {"cancel", true, vendral::os::kDialogCancel, true},
        {"cancel", false, vendral::os::kDialogCancel, false},
        {"DEBUG-ON", false, vendral::os::kDialogCancel, false},
        {"", true, vendral::os::kDialogCancel, true},
    };
    for (const Case& c : cases) {
        AnswerScope scope(c.answer);
        bool checked = c.before;
        EXPECT_EQ(vendral::os::runCheckBoxDialog("Vendral Import Options", "Show Debug Console", &checked), c.result)
            << c.answer;
        EXPECT_EQ(checked, c.after) << c.answer;
    }
}

TEST(DialogTest, NoTerminalAndNoAnswerIsCancel)
{
    // The child is needed because setsid would take the terminal away from the whole test run, and
    // it fails for a process group leader, which a fresh child is not. It leaves through _exit so
    // that the runner's own cleanup does not run twice.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid(); // no controlling terminal from here on
        ::unsetenv(vendral::os::kDialogAnswerVariable);
        // Starts checked, so a cancel that cleared the box would change the exit code.
        bool checked = true;
        int result = vendral::os::runCheckBoxDialog("Vendral Import Options", "Show Debug Console", &checked);
        ::_exit(encode(result, checked));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), encode(vendral::os::kDialogCancel, true));
}

// Keys typed into the text dialog on a terminal. The focus starts on OK; the tab order is
// OK, Cancel, check box.
TEST(DialogTest, TextDialogOnATerminal)
{
    struct Case {
        const char* what;
        bool before;
        std::string keys;
        int result;
        bool after;
    };
    // In the third row two Tabs reach the box, Space clears it, the next Tab wraps round to OK and
    // the last Space presses it, so the result is OK with the box off. Cancel rows that toggle
    // first expect the old state back.
    const Case cases[] = {
        {"Enter presses OK", true, "\r", vendral::os::kDialogOk, true},
        {"Tab twice, Space toggles, Enter on the box is OK", false, "\t\t \r", vendral::os::kDialogOk, true},
        {"toggle, Tab back to OK, Space presses it", true, "\t\t \t ", vendral::os::kDialogOk, false},
        {"Left from OK reaches the box", false, "\033[D \r", vendral::os::kDialogOk, true},
        {"Shift-Tab from OK reaches the box", false, "\033[Z \r", vendral::os::kDialogOk, true},
        {"Right reaches Cancel, Enter presses it", false, "\033[C\r", vendral::os::kDialogCancel, false},
        {"toggle then Escape keeps the old state", false, "\t\t \033", vendral::os::kDialogCancel, false},
        {"Ctrl-C cancels", true, "\t\t \003", vendral::os::kDialogCancel, true},
        {"Down, Down, Up lands on Cancel", false, "\033[B\033[B\033[A\r", vendral::os::kDialogCancel, false},
    };
    for (const Case& c : cases) {
        testpty::PtySession session;
        // The answer variable is removed in the child because it would settle the dialog before a
        // key is read.
        ASSERT_TRUE(session.start([&]() {
            ::unsetenv(vendral::os::kDialogAnswerVariable);
            termios before;
            ::tcgetattr(STDIN_FILENO, &before);
            bool checked = c.before;
            int result = vendral::os::runCheckBoxDialog("Vendral Import Options", "Show Debug Console", &checked);
            termios after;
            ::tcgetattr(STDIN_FILENO, &after);
            if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag)
                return 99; // the terminal was not put back
            return encode(result, checked);
        })) << c.what;
        // Keys are sent only once the dialog is on the screen. Sent sooner, they could meet the
        // terminal in its normal mode, where Ctrl-C raises a signal instead of arriving as a key.
        ASSERT_TRUE(session.waitFor("[ Cancel ]")) << c.what << "\n" << session.output();
        session.send(c.keys);
        EXPECT_EQ(session.finish(), encode(c.result, c.after)) << c.what << "\n" << session.output();
        const std::string& screen = session.output();
        EXPECT_NE(screen.find("Vendral Import Options"), std::string::npos) << c.what;
        // The output holds everything drawn since the start, so the first state of the box is
        // found even when the keys changed it later.
        EXPECT_NE(screen.find(c.before ? "[x] Show Debug Console" : "[ ] Show Debug Console"), std::string::npos)
            << c.what;
        // The sequence with 7 switches to reverse video, which marks the focus, and the one with 0
        // ends it.
        EXPECT_NE(screen.find("\033[7m[  OK  ]\033[0m"), std::string::npos) << "OK has the focus at the start";
    }
}
