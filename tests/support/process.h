// Test support: running a program (the host above all) as a user would, with its standard
// streams captured.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessOptions {
    // Changes to the test's environment: "NAME=value" sets, "NAME" alone removes.
    std::vector<std::string> env;
    std::string input = "/dev/null"; // standard input
    std::string workingFolder;       // empty: the test's own
    bool mergeErrors = false;        // standard error into the same capture as standard output
    // The reading end of standard output is closed after this many bytes (a reader that
    // goes away, as "| head -c N" does).
    std::size_t closeOutputAfter = static_cast<std::size_t>(-1);
    int timeoutMs = 240000; // then the program is killed and the result says so
    // Called about every millisecond while the program runs, with its pid, until it returns
    // false.
    std::function<bool(pid_t)> whileRunning;
};

struct ProcessResult {
    int status = -1;        // exit status; 128 + the signal's number when a signal ended it
    bool signaled = false;  // ended by a signal rather than by an exit
    bool started = false;
    bool timedOut = false;
    std::string out;        // standard output (and error when merged)
    std::string err;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The built host program and the plug-in it loads by default.
std::string hostProgram();
bool hostAvailable();
// runProcess of the host with args; a dialog answer in the environment is removed.
ProcessResult runHost(const std::vector<std::string>& args, ProcessOptions options = {});

// runHost, stopped with sig as soon as the save's temporary file (a name beginning with '.')
// shows in outputFolder. A run that ends before that is made again, a few times at most,
// each after prepare (which puts the folder back as the test wants it); *stopped tells
// whether the signal reached one during its save.
ProcessResult runHostStoppedDuringSave(const std::vector<std::string>& args, const std::string& outputFolder, int sig,
                                       const std::function<void()>& prepare, bool* stopped,
                                       ProcessOptions options = {});

} // namespace testsupport
