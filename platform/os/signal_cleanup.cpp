#include "platform/os/signal_cleanup.h"

#include <csignal>
#include <cstring>

namespace vendral::os {

namespace {

// Every signal whose default action ends the process and that a user, a shell or a resource
// limit sends to stop a run (SIGXCPU from ulimit -t, SIGXFSZ from ulimit -f).
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kSlots = 8;

struct Slot {
    SignalCleanup::Fn fn;
    void* data;
};

// Changed only with the signals blocked, so the handler never sees half a slot.
Slot gSlots[kSlots];
int gUsed = 0; // slots in use; our handler is installed while above 0
struct sigaction gPrevious[kSignalCount];

int signalIndex(int sig)
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig)
            return i;
    return -1;
}

void onSignal(int sig, siginfo_t* info, void* context)
{
    // Innermost first: a file made inside a dialog's lifetime goes before the terminal.
    for (int i = kSlots - 1; i >= 0; --i)
        if (gSlots[i].fn)
            gSlots[i].fn(gSlots[i].data);
    const int index = signalIndex(sig);
    if (index < 0)
        return;
    const struct sigaction& previous = gPrevious[index];
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction)
            previous.sa_sigaction(sig, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN)
        return;
    if (previous.sa_handler != SIG_DFL) {
        previous.sa_handler(sig);
        return;
    }
    // The default action: end the process by this signal, as if we had never been here.
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    ::sigaction(sig, &fallback, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

class BlockSignals {
public:
    BlockSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kSignals)
            sigaddset(&set, sig);
        ::sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~BlockSignals() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

} // namespace

SignalCleanup::SignalCleanup(Fn fn, void* data)
{
    if (!fn)
        return;
    BlockSignals block;
    for (int i = 0; i < kSlots; ++i) {
        if (!gSlots[i].fn) {
            slot_ = i;
            break;
        }
    }
    if (slot_ < 0)
        return;
    gSlots[slot_] = Slot{fn, data};
    if (gUsed++ == 0) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = onSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigfillset(&action.sa_mask); // one cleanup pass, not one inside another
        // The previous actions are read before ours goes in: another thread may take a signal
        // the moment it does, and must find them.
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], nullptr, &gPrevious[i]);
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

SignalCleanup::~SignalCleanup()
{
    if (slot_ < 0)
        return;
    BlockSignals block;
    gSlots[slot_] = Slot{nullptr, nullptr};
    if (--gUsed == 0)
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &gPrevious[i], nullptr);
}

} // namespace vendral::os
