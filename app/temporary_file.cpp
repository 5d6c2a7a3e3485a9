// Temporary names, and the ending signals that must not leave one behind.
#include "temporary_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>

namespace {

// The signals whose default action ends the process and that can be caught, besides the
// real-time signals.
constexpr std::array<int, 22> ending_signals = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// The named temporary file while there is one. A signal handler can reach nothing but
// globals, so these three are the programs' only ones; they are set and cleared only
// while the ending signals are blocked.
volatile std::sig_atomic_t temporary_is_named = 0;
int temporary_folder = -1;            // a descriptor of the folder that holds it
temporary_name temporary_name_held{}; // its name there

extern "C" void remove_temporary_and_end(int signal_number) {
    if (temporary_is_named != 0) {
        ::unlinkat(temporary_folder, temporary_name_held.data(), 0);
    }
    // End by the same signal, as the shell expects: it is delivered again once the
    // handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

} // namespace

temporary_name new_temporary_name() {
    constexpr std::string_view characters = "abcdefghijklmnopqrstuvwxyz"
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, temporary_random_characters> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        // Any choice works: creating or linking the file exclusively tells whether it is new.
        const auto seed =
            static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr));
        for (std::size_t i = 0; i < random.size(); ++i) {
            random[i] = static_cast<unsigned char>(seed >> (i * 5 % 24) ^ i * 37);
        }
    }
    temporary_name name{};
    std::copy(temporary_prefix.begin(), temporary_prefix.end(), name.begin());
    for (std::size_t i = 0; i < random.size(); ++i) {
        name[temporary_prefix.size() + i] = characters[random[i] % characters.size()];
    }
    return name;
}

sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : ending_signals) {
        sigaddset(&set, s);
    }
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        sigaddset(&set, s);
    }
    return set;
}

ending_signals_blocked::ending_signals_blocked() {
    const sigset_t blocked = ending_signal_set();
    sigprocmask(SIG_BLOCK, &blocked, &before);
}

ending_signals_blocked::~ending_signals_blocked() {
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

named_temporary::named_temporary() {
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    action.sa_mask = signals;
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&signals, s) == 1) {
            sigaction(s, nullptr, &previous[static_cast<std::size_t>(s)]);
            if (previous[static_cast<std::size_t>(s)].sa_handler != SIG_IGN) {
                sigaction(s, &action, nullptr);
            }
        }
    }
}

named_temporary::~named_temporary() {
    forget(true);
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&signals, s) == 1) {
            sigaction(s, &previous[static_cast<std::size_t>(s)], nullptr);
        }
    }
}

void named_temporary::remember(int folder, const temporary_name& name) {
    temporary_folder = folder;
    temporary_name_held = name;
    temporary_is_named = 1;
}

void named_temporary::forget(bool remove) {
    const ending_signals_blocked blocked;
    if (temporary_is_named != 0 && remove) {
        ::unlinkat(temporary_folder, temporary_name_held.data(), 0);
    }
    temporary_is_named = 0;
}
