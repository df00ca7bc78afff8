#include "replay/signals.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace ferundo::replay {

namespace {

#ifdef _WIN32
constexpr int STOPS[] = {SIGINT, SIGTERM};
#else
constexpr int STOPS[] = {SIGINT, SIGTERM, SIGHUP};
#endif

// A signal handler can reach nothing else: these are the whole of what it
// shares with the program, set before the handler is installed.
volatile std::sig_atomic_t caught = 0;
volatile std::sig_atomic_t end_at_once = 0;
const char* volatile remove_path = nullptr;

[[noreturn]] void endAs(int signal) {
    std::signal(signal, SIG_DFL);
#ifndef _WIN32
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
#endif
    std::raise(signal);
    _exit(128 + signal);  // Windows' raise ends with status 3 or not at all
}

// Only async-signal-safe calls here: unlink, signal, raise, _exit.
extern "C" void onStop(int signal) {
    caught = signal;
    if (end_at_once == 0) return;
    if (const char* path = remove_path) ::unlink(path);
    endAs(signal);
}

void install(void (*handler)(int)) {
    for (const int s : STOPS) {
#ifdef _WIN32
        std::signal(s, handler);
#else
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        for (const int other : STOPS) sigaddset(&action.sa_mask, other);  // one handler at a time
        sigaction(s, &action, nullptr);
#endif
    }
}

}  // namespace

StopSignals::StopSignals() {
    caught = 0;
    end_at_once = 0;
    install(onStop);
}

StopSignals::StopSignals(const std::string& remove_on_signal) : remove_(remove_on_signal) {
    caught = 0;
    remove_path = remove_.c_str();
    end_at_once = 1;
    install(onStop);
}

StopSignals::~StopSignals() {
    install(SIG_DFL);
    remove_path = nullptr;
    end_at_once = 0;
}

void StopSignals::endIfCaught() const {
    if (const int signal = caught; signal != 0) endAs(signal);
}

bool stopSignalCaught() { return caught != 0; }

void ignoreFileSizeSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace ferundo::replay
