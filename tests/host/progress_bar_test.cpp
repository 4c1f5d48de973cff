// The host's bar and log relay on a terminal of their own: log text always after an erase,
// never a drawing inside a line the log has begun, the bar back once the line ends, and off
// for good once the log leaves the relay.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "host/log_relay.h"
#include "host/progress_bar.h"
#include "tests/support/pty_session.h"

namespace {

const std::string kErase = "\r\033[K";

std::string drawing(int percent, const std::string& message)
{
    const int filled = static_cast<int>(percent / 100.0 * 30 + 0.5);
    char number[16];
    std::snprintf(number, sizeof number, "] %3d%% ", percent);
    return kErase + "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(30 - filled), ' ') + number + message;
}

// What body writes on a terminal, with the terminal's line ends.
std::string onTerminal(const std::function<int()>& body)
{
    testpty::PtySession session;
    if (!session.start(body))
        return "no terminal";
    const int status = session.finish();
    return status == 0 ? session.output() : "exit status " + std::to_string(status) + ": " + session.output();
}

TEST(ProgressBarLog, LogTextIsWrittenWithTheBarOutOfItsWay)
{
    const std::string out = onTerminal([] {
        ProgressBar bar(true);
        bar.ReportPercent(10);
        bar.ReportMessage("Vendral Processing...");
        const std::string half = "WARNING: half", rest = " a line\nnext line\n";
        bar.logged(half.data(), half.size(), STDOUT_FILENO);
        bar.ReportPercent(20); // inside the log's open line: not drawn
        bar.logged(rest.data(), rest.size(), STDOUT_FILENO);
        bar.ReportPercent(20); // the same text: not drawn again
        bar.finish();
        return 0;
    });
    EXPECT_EQ(out, drawing(10, "") + drawing(10, "Vendral Processing...") + kErase +
                       "WARNING: half a line\r\nnext line\r\n" + drawing(20, "Vendral Processing...") + kErase);
}

TEST(ProgressBarLog, TheBarStaysOffOnceItMayNoLongerDraw)
{
    const std::string out = onTerminal([] {
        ProgressBar bar(true);
        bool allowed = true;
        bar.drawWhile([&allowed] { return allowed; });
        bar.ReportPercent(50);
        allowed = false;
        bar.ReportPercent(60);
        allowed = true; // too late: the bar stays off
        bar.ReportPercent(70);
        const std::string line = "log\n";
        bar.logged(line.data(), line.size(), STDOUT_FILENO);
        bar.finish();
        return 0;
    });
    EXPECT_EQ(out, drawing(50, "") + kErase + "log\r\n");
}

// Through the relay: the text of standard output arrives whole and in order, each piece after
// an erase, and the relay sees standard output leave it.
TEST(ProgressBarLog, TheRelayCarriesStandardOutputUntilItIsMoved)
{
    const std::string out = onTerminal([] {
        ProgressBar bar(true);
        LogRelay relay;
        if (!relay.start(&bar))
            return 3;
        bar.drawWhile([&relay] { return relay.carriesTheLog(); });
        if (!::isatty(STDOUT_FILENO) || !relay.carriesTheLog())
            return 4;
        for (int i = 0; i < 50; ++i) {
            bar.ReportPercent(i * 2);
            std::printf("line %d\n", i);
            std::fflush(stdout);
        }
        // A console of the plug-in's own on the terminal: the bar goes off.
        const int saved = ::dup(STDOUT_FILENO);
        const int tty = ::open("/dev/tty", O_WRONLY);
        if (tty < 0 || ::dup2(tty, STDOUT_FILENO) != STDOUT_FILENO)
            return 5;
        const bool moved = !relay.carriesTheLog();
        bar.ReportPercent(100);
        std::printf("console line\n");
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        relay.stop();
        bar.finish();
        return moved ? 0 : 6;
    });
    std::string text;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t next = out.find(kErase, at);
        const std::string piece = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!piece.empty() && piece[0] != '[') {
            text += piece;
        } else if (!piece.empty()) {
            EXPECT_EQ(piece.find('\n'), std::string::npos) << "a log line inside a drawing: " << piece;
        }
        at = next == std::string::npos ? out.size() : next + kErase.size();
    }
    std::string expected;
    for (int i = 0; i < 50; ++i)
        expected += "line " + std::to_string(i) + "\r\n";
    // The console's line went straight to the terminal, before the relay handed on the rest.
    const std::size_t console = text.find("console line\r\n");
    ASSERT_NE(console, std::string::npos) << out;
    text.erase(console, 14);
    EXPECT_EQ(text, expected) << out;
    EXPECT_EQ(out.find("] 100% "), std::string::npos) << "no drawing once the log left the relay";
}

} // namespace
