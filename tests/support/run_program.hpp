// Runs a program as a separate process, the way a user's shell would, and catches what it
// prints: the one way the tests run the built tools and the programs around them.
#pragma once

#include <sys/resource.h>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct run_options {
    std::filesystem::path folder;         // the working folder; empty keeps the tests' own
    std::vector<std::string> environment; // NAME=value added to the tests' environment
    rlim_t address_space = 0;             // resource limits; 0 leaves one as it is
    rlim_t file_size = 0;
    rlim_t stack = 0;
    std::string input = "/dev/null";    // what standard input reads
    std::vector<int> closed;            // standard descriptors left closed, as `>&-` leaves
                                        // them
    unsigned time_limit_seconds = 120;  // the program is killed (SIGALRM) past this
    std::function<void(pid_t)> started; // told the program's process id once it runs
    uid_t user = 0;                     // when the tests run as root: run as this user
                                        // (and group of the same number); 0 keeps root
    std::vector<gid_t> groups;          // and with these supplementary groups
};

struct program_run {
    int status = -1; // the exit status, or 128 + the signal that ended it
    int signal = 0;  // the signal that ended it, 0 if it exited
    std::string out; // its standard output
    std::string err; // its standard error
};

// Runs program (a path, or a name looked up on the PATH) with argv, whose first entry is
// the name the program is given: every signal at its default, and no core file.
program_run run_program(const std::string& program, const std::vector<std::string>& argv,
                        const run_options& options = {});

// Whether program is on the PATH.
bool on_path(const std::string& program);
