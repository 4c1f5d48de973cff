// The plug-in's log on the terminal that shows the progress bar: standard output is turned
// into a terminal of the host's own while the import runs, and what the plug-in writes there
// is handed to the bar, which erases itself, writes the text to the real standard output and
// draws itself again once the text ends a line. The plug-in still finds a terminal on its
// standard output, so it behaves as it would without the relay.
#pragma once

#include <atomic>
#include <thread>

#include <sys/types.h>

class ProgressBar;

class LogRelay {
public:
    LogRelay() = default;
    ~LogRelay() { stop(); }
    LogRelay(const LogRelay&) = delete;
    LogRelay& operator=(const LogRelay&) = delete;

    // Puts the relay between standard output and the terminal. false, with nothing changed,
    // when it cannot be made; the log then goes to the terminal as it is.
    bool start(ProgressBar* bar);
    // Hands on what is still on its way, puts standard output back and ends the relay.
    void stop();
    // Whether standard output is the relay's now: false once the plug-in has moved it
    // elsewhere (its debug console on the controlling terminal), or when no relay runs.
    bool carriesTheLog() const;

private:
    void relay();

    ProgressBar* bar_ = nullptr;
    int master_ = -1;
    int slave_ = -1;
    int output_ = -1; // the real standard output
    dev_t slaveDevice_ = 0;
    ino_t slaveInode_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
