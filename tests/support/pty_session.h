// A child process on a pseudo-terminal of its own, for tests of what happens on a terminal:
// the child's standard streams and its controlling terminal are the terminal's slave side;
// the test reads what it writes and types into it through the master side.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace testpty {

class PtySession {
public:
    PtySession() = default;
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;
    ~PtySession()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }

    // Runs body in the child, which exits with body's result (without running the parent's
    // exit handlers). false when the terminal or the child cannot be made.
    bool start(const std::function<int()>& body)
    {
        winsize size{24, 100, 0, 0};
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            int result = body();
            std::fflush(nullptr);
            ::_exit(result);
        }
        return true;
    }

    // Executes argv[0] with the parent's environment changed by env ("NAME=value" sets,
    // "NAME" alone removes).
    bool startProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
    {
        return start([&]() {
            for (const std::string& entry : env) {
                std::size_t eq = entry.find('=');
                if (eq == std::string::npos)
                    ::unsetenv(entry.c_str());
                else
                    ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            }
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            return 127;
        });
    }

    // Reads until the output holds text; false after timeoutMs or at the end of the output.
    bool waitFor(const std::string& text, int timeoutMs = 20000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (output_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count())))
                return false;
        }
        return true;
    }

    void send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Reads the rest of the output and waits for the child: its exit status, or -1 when it did
    // not exit normally within timeoutMs (it is then killed).
    int finish(int timeoutMs = 60000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            if (!readSome(static_cast<int>(std::min<long long>(left.count(), 100)))) {
                pid_t done = ::waitpid(pid_, &status, WNOHANG);
                if (done == pid_) {
                    while (readSome(50)) {
                    }
                    pid_ = -1;
                    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                }
                ::usleep(5000);
            }
        }
        return -1;
    }

    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }
    // The master side; the terminal's modes can be read through it.
    int master() const { return master_; }

private:
    // false on timeout or at the end of the output (EIO once the slave side is closed).
    bool readSome(int timeoutMs)
    {
        pollfd p{master_, POLLIN, 0};
        int ready = ::poll(&p, 1, timeoutMs);
        if (ready <= 0)
            return false;
        char buffer[4096];
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
};

} // namespace testpty
