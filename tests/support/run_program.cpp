// Running a program as a shell would, and catching what it prints.
#include "run_program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

// Soft and hard limits get the same value, so a program without privileges cannot raise its limit
// again.
void set_limit(int resource, rlim_t value) {
    if (value != 0) {
        const rlimit limit{value, value};
        setrlimit(resource, &limit);
    }
}

// The whole content of a memory file, read from its start.
std::string contents_of(int fd) {
    std::string out;
    char buffer[4096];
    // The child wrote through a duplicate of this descriptor and so shares its file offset, which
    // now stands after the last byte written; without the rewind the first read would return
    // nothing.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

} // namespace

program_run run_program(const std::string& program, const std::vector<std::string>& argv,
                        const run_options& options) {
    program_run run;
    // Memory files hold output of any length without a reader, so the child cannot block on a full
    // pipe while the parent waits. Close-on-exec drops these two descriptors in the new program,
    // but not the copies that dup2 makes.
    const int out = memfd_create("stdout", MFD_CLOEXEC);
    const int err = memfd_create("stderr", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
        return run;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The folder is entered before the input is opened, so a relative input path is resolved
        // from there.
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) {
            _exit(126);
        }
        const int in = open(options.input.c_str(), O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Closing has to follow the dup2 calls, which would open these descriptors again.
        for (const int fd : options.closed) {
            close(fd);
        }
        // The signals as a shell leaves them for a new program.
        for (int s = 1; s < NSIG; ++s) {
            std::signal(s, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        set_limit(RLIMIT_AS, options.address_space);
        set_limit(RLIMIT_FSIZE, options.file_size);
        set_limit(RLIMIT_STACK, options.stack);
        // A signal that dumps core leaves no file behind.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        for (const std::string& variable : options.environment) {
            putenv(const_cast<char*>(variable.c_str()));
        }
        // The user id goes last, since after giving up root the process could no longer change its
        // groups. A failed step exits with 126 instead of running the program as root.
        if (options.user != 0 && geteuid() == 0 &&
            (setgroups(options.groups.size(), options.groups.data()) != 0 ||
             setgid(options.user) != 0 || setuid(options.user) != 0)) {
            _exit(126);
        }
        // A pending alarm survives exec, so it still ends the program.
        alarm(options.time_limit_seconds);
        execvp(program.c_str(), args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and the buffered output
        // that fork copied from the tests.
        _exit(127);
    }
    if (child > 0 && options.started) {
        // The child has not been waited for yet, so its process id cannot have passed to another
        // process.
        options.started(child);
    }
    int wait_status = 0;
    if (child > 0 && waitpid(child, &wait_status, 0) == child) {
        if (WIFEXITED(wait_status)) {
            run.status = WEXITSTATUS(wait_status);
        } else if (WIFSIGNALED(wait_status)) {
            run.signal = WTERMSIG(wait_status);
            // A program killed by signal 9 gives status 137.
            run.status = 128 + run.signal;
        }
    }
    run.out = contents_of(out);
    run.err = contents_of(err);
    close(out);
    close(err);
    return run;
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        // The last folder has no colon after it, so find returns npos and min cuts that to the
        // length. For "/a:/b", start goes 0, 3, 6, and 6 is past the length of 5, which ends the
        // loop.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}
