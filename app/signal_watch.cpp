#include "app/signal_watch.h"

#include <csignal>
#include <pthread.h>

namespace tarvo {
namespace {

// SIGUSR2 only tells the watcher to finish.
sigset_t watched() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR2}) sigaddset(&set, sig);
    return set;
}

}  // namespace

void SignalWatch::block_signals() {
    sigset_t set = watched();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatch::SignalWatch(std::function<void(int)> on_signal) {
    thread_ = std::thread([on_signal = std::move(on_signal)] {
        sigset_t set = watched();
        int sig = 0;
        while (sigwait(&set, &sig) == 0) {
            if (sig == SIGUSR2) {
                // Asked to finish: a termination signal that arrived as the run
                // ended is still pending behind the thread's own SIGUSR2 and
                // must not be lost.
                sigset_t ending = watched();
                sigdelset(&ending, SIGUSR2);
                timespec now{0, 0};
                sig = sigtimedwait(&ending, nullptr, &now);
                if (sig > 0) on_signal(sig);
                return;
            }
            on_signal(sig);
            return;
        }
    });
}

SignalWatch::~SignalWatch() {
    // A finished but unjoined thread may still be signalled; the signal is then ignored.
    pthread_kill(thread_.native_handle(), SIGUSR2);
    thread_.join();
}

}  // namespace tarvo
