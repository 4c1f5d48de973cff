/*
 * Runs a program with its output captured, and builds the host runs on top of that. runProcess
 * prepares pipes, arguments and environment, spawns the child, then loops: read what is ready,
 * call the caller's hook, check for the exit, check the deadline. Output left in the pipes is
 * drained after the loop, and only then is the wait status translated. runHost adds the program
 * path and an environment change, and runHostStoppedDuringSave repeats runHost with a hook that
 * watches the output folder and sends the signal.
 */
#include "tests/support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace testsupport {

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    ProcessResult result;
    if (argv.empty())
        return result;
    // Close-on-exec keeps the pipe ends themselves out of the program, which gets only the dup2
    // copies. If it inherited the reading end, closing ours would not break the pipe for it.
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    // posix_spawn wants writable char pointers, so they point into this copy, which must stay
    // unchanged until the spawn.
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (std::string& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);

    // Spawned, not forked: a sanitized test program is slow to copy.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string& change : options.env) {
        const std::string name = change.substr(0, change.find('='));
        // Comparing with the "=" included keeps longer names apart: "A" removes "A=1" but not
        // "AB=1". A later change to the same name replaces an earlier one.
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    // Pointers are collected only once env is complete, because growing or erasing it would
    // invalidate them.
    std::vector<char*> cenv;
    for (std::string& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: input is opened before the change of folder, so
    // a relative input path is resolved against the test's own folder.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, options.mergeErrors ? outPipe[1] : errPipe[1], STDERR_FILENO);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // What the test program ignores or blocks is not the program's business.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid unspecified on failure, hence the
    // reset to -1.
    if (::posix_spawn(&pid, cargs[0], &actions, &attributes, cargs.data(), cenv.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }
    result.started = true;

    int outFd = outPipe[0], errFd = errPipe[0];
    // The limit in the loop is checked only after a read, so a limit of 0 has to be handled here.
    if (options.closeOutputAfter == 0) {
        ::close(outFd);
        outFd = -1;
    }
    bool watching = static_cast<bool>(options.whileRunning);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    int status = 0;
    bool reaped = false;
    while (!reaped) {
        pollfd fds[2];
        nfds_t count = 0;
        for (int fd : {outFd, errFd})
            if (fd >= 0)
                fds[count++] = pollfd{fd, POLLIN, 0};
        // The wait is short while a hook is watching, so that it is called about every
        // millisecond. With both streams closed there is nothing to poll, and the loop sleeps
        // between its checks for the exit.
        if (count > 0) {
            ::poll(fds, count, watching ? 1 : 50);
        } else {
            ::usleep(watching ? 1000 : 20000);
        }
        for (nfds_t i = 0; i < count; ++i) {
            // A pipe whose writers are gone may report POLLHUP without POLLIN; the read then
            // returns 0 and the descriptor is closed below.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            const bool isOut = fds[i].fd == outFd;
            if (n > 0) {
                (isOut ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                // One read can overshoot the limit: with a limit of 10 and 4096 bytes read, the
                // first 10 are kept. The default limit is the largest size_t, which keeps the
                // stream open.
                if (isOut && result.out.size() >= options.closeOutputAfter) {
                    result.out.resize(options.closeOutputAfter);
                    ::close(outFd);
                    outFd = -1;
                }
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                (isOut ? outFd : errFd) = -1;
            }
        }
        // The hook runs before waitpid: a child that has already ended is still unreaped, so pid
        // cannot have passed to another process when the hook signals it.
        if (watching)
            watching = options.whileRunning(pid);
        if (::waitpid(pid, &status, WNOHANG) == pid)
            reaped = true;
        if (!reaped && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.timedOut = true;
            reaped = true;
        }
    }
    // What is still buffered in the pipes after the exit.
    for (int* fd : {&outFd, &errFd}) {
        if (*fd < 0)
            continue;
        char buffer[65536];
        ssize_t n;
        // The parent closed its own writing ends after the spawn; otherwise these blocking reads
        // would never see the end of the stream.
        while ((n = ::read(*fd, buffer, sizeof buffer)) > 0)
            (fd == &outFd ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
        ::close(*fd);
        *fd = -1;
    }
    if (result.timedOut)
        result.status = -1;
    else
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Tells a death by signal 9 from a plain exit with status 137, since both give status 137.
    result.signaled = !result.timedOut && WIFSIGNALED(status);
    return result;
}

std::string hostProgram() { return VENDRAL_BIN_DIR "/vendral-import"; }

bool hostAvailable()
{
    return ::access(VENDRAL_BIN_DIR "/vendral-import", X_OK) == 0 &&
           ::access(VENDRAL_BIN_DIR "/Importers/vendralimporter.so", R_OK) == 0;
}

ProcessResult runHost(const std::vector<std::string>& args, ProcessOptions options)
{
    std::vector<std::string> argv{hostProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Placed first and without "=", this removes the variable, yet a value the caller sets in
    // options.env is applied later and wins.
    options.env.insert(options.env.begin(), "VENDRAL_OPTIONS_ANSWER");
    return runProcess(argv, options);
}

ProcessResult runHostStoppedDuringSave(const std::vector<std::string>& args, const std::string& outputFolder, int sig,
                                       const std::function<void()>& prepare, bool* stopped, ProcessOptions options)
{
    ProcessResult run;
    *stopped = false;
    for (int attempt = 0; attempt < 20 && !*stopped; ++attempt) {
        // An earlier attempt may have finished its save, so the folder is put back before each
        // run.
        if (prepare)
            prepare();
        bool sent = false;
        // Replaces any hook the caller put in options.
        options.whileRunning = [&](pid_t pid) {
            for (const std::string& name : listFolder(outputFolder)) {
                // listFolder leaves out "." and "..", so they cannot match. Any other dot name
                // does, including one present before the run.
                if (name[0] == '.') {
                    ::kill(pid, sig);
                    sent = true;
                    // Returning false ends the watching, so the signal is sent once per attempt.
                    return false;
                }
            }
            return true;
        };
        run = runHost(args, options);
        // The save may have ended between the look and the signal; on a loaded machine that
        // happens often enough to need more than a few tries.
        *stopped = sent && run.status != 0;
    }
    return run;
}

} // namespace testsupport
