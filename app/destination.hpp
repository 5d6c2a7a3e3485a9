// Writing a destination file so that no one ever sees it incomplete.
//
// A regular file (new or existing) is written whole into a new file in its own folder, an
// unnamed one where the file system offers it, else one named ".regthaw-" and six random
// characters, and only then renamed over the destination. A failure removes the new file
// and leaves the destination as it was. A symbolic link is followed, and the file it names
// is replaced (or created, for a link to nothing). Anything that is not a regular file (a
// device, a FIFO, a terminal, a socket) is written directly and never removed. When the
// folder does not allow a new file but the destination is writable, it is written in place.
#pragma once

#include <sys/uio.h>

#include <span>

#include "status.hpp"

// Makes a closed pipe and the file size limit (SIGPIPE, SIGXFSZ) ordinary write failures
// for the rest of the process.
void ignore_write_signals();

// Writes every byte of parts, in order, to the open file descriptor fd, resuming after
// short writes. Returns whether all were written.
bool write_parts(int fd, std::span<const iovec> parts);

// Creates or replaces the file at path with the bytes of parts, as described above.
// Returns ok, destination_open_failed or destination_write_failed.
status_code replace_destination(const char* path, std::span<const iovec> parts);
