// The temporary names that a destination's new file may have in its folder before it takes
// its own, and the ending signals: blocked while a name is given or taken, and, while a file
// is named, caught so that the file is removed before the process ends by the signal.
#pragma once

#include <signal.h>

#include <array>
#include <cstddef>
#include <string_view>

// The start of a temporary file's name; six random characters follow.
inline constexpr std::string_view temporary_prefix = ".regthaw-";
inline constexpr std::size_t temporary_random_characters = 6;

// A temporary file's name, ended by a 0.
using temporary_name = std::array<char, temporary_prefix.size() + temporary_random_characters + 1>;

// A fresh name for a temporary file: the prefix and random characters.
temporary_name new_temporary_name();

// The signals whose default action ends the process and that can be caught, the real-time
// ones included.
sigset_t ending_signal_set();

// Blocks the ending signals for its lifetime: one that arrives meanwhile is delivered when
// it ends.
struct ending_signals_blocked {
    sigset_t before{};
    ending_signals_blocked();
    ending_signals_blocked(const ending_signals_blocked&) = delete;
    ending_signals_blocked& operator=(const ending_signals_blocked&) = delete;
    ~ending_signals_blocked();
};

// While a file in the destination's folder is named and being written: it is removed when
// this goes out of scope (unless it was renamed into place, and forgotten) and on every
// ending signal that the process does not ignore, whose handlers are installed for this
// lifetime. One at a time.
struct named_temporary {
    sigset_t signals = ending_signal_set();
    std::array<struct sigaction, NSIG> previous{}; // by signal number

    named_temporary();
    named_temporary(const named_temporary&) = delete;
    named_temporary& operator=(const named_temporary&) = delete;
    ~named_temporary();

    // Records the file's name in folder; called with the ending signals blocked.
    static void remember(int folder, const temporary_name& name);

    // Forgets the name, first removing the file if remove is set.
    static void forget(bool remove);
};
