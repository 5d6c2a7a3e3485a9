// Writing a destination file so that no one ever sees it incomplete, and no one gains or
// loses a right to it.
//
// The kernel finds what the destination's path names, following its symbolic links by its
// own rules. A regular file that has a name is written whole into a new, unnamed file in
// its folder, which then takes its name: a new file is linked straight under it, an
// existing one is replaced by a rename, so that its other hard links keep the old content.
// The replacement is given the replaced file's rights before it has any: owner and group
// (as root; the group for anyone who may give it), permission bits (less setuid and
// setgid, which the kernel drops on a write) and extended attributes (the ACL, security
// labels). Where the folder takes no new file or refuses the rename (append-only, sticky,
// a file mounted on its own), or where the file's owner or group cannot be kept, a file
// that may be written is written in place. Anything else that the path names (a pipe, a
// terminal, a device, a deleted file) is written directly and never removed.
#pragma once

#include <sys/uio.h>

#include <span>

#include "status.hpp"

// Makes a closed pipe and the file size limit (SIGPIPE, SIGXFSZ) ordinary write failures
// for the rest of the process.
void ignore_write_signals();

// Gives any of standard input, output and error that is closed a placeholder that fails
// every read and write and that no name reopens, so that no file that the process opens
// takes its number and a destination that names it fails as it would for cat.
void reserve_standard_descriptors();

// Writes every byte of parts, in order, to the open file descriptor fd, resuming after
// short writes. Returns whether all were written.
bool write_parts(int fd, std::span<const iovec> parts);

// A step of the caller's, taken once the output is ready and before anything is put in
// place or written directly: it returns false to give up, and the destination stays as it
// was. It is told whether the destination is the process's standard output itself.
struct before_placing {
    bool (*step)(void* context, bool destination_is_standard_output) = nullptr;
    void* context = nullptr;
};

// Creates or replaces the file at path with the bytes of parts, as described above.
// Returns ok, destination_open_failed, destination_write_failed, or report_failed when
// the step before placing gave up.
status_code replace_destination(const char* path, std::span<const iovec> parts,
                                before_placing before = {});
