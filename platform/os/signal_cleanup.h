// Work to undo when the process is ended by a signal: a temporary file to remove, a terminal
// to restore. While a SignalCleanup lives, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGXFSZ,
// SIGUSR1, SIGUSR2 and SIGALRM first run its cleanup and then go on as they would have gone
// without it (the handler that was installed before, or the default action, which ends the
// process). SIGKILL cannot be caught.
// One thread: make and destroy them on the thread that runs the import.
#pragma once

namespace vendral::os {

class SignalCleanup {
public:
    // fn runs inside a signal handler: it may use only async-signal-safe calls (unlink,
    // tcsetattr, write, ...). data is passed to it and not owned.
    using Fn = void (*)(void* data);

    SignalCleanup(Fn fn, void* data);
    ~SignalCleanup(); // the cleanup is no longer run; the signals' earlier handlers are back
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

    // false when no slot was free (more than a few at once): the cleanup is then not run.
    bool active() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

} // namespace vendral::os
