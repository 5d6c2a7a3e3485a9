// Writing a destination file so that no one ever sees it incomplete, and no one gains or
// loses a right to it.
//
// The kernel finds what the destination's path names, following its symbolic links by its
// own rules (path_lookup.hpp). A regular file that has a name is written whole into a new,
// unnamed file in its folder, which then takes its name: a new file is linked straight
// under it, an existing one is replaced by a rename, so that its other hard links keep the
// old content. The replacement is given the replaced file's rights before it has any
// (file_rights.hpp). Where the folder takes no new file or refuses the rename
// (append-only, sticky, a file mounted on its own), or where the file's owner or group
// cannot be kept, a file that may be written is written in place: opened as `cat > file`
// opens it, locked against another run, its whole length reserved before its first byte is
// overwritten, the ending signals held until its last, and its length set last. Anything
// else that the path names (a pipe, a terminal, a device, a deleted file) is written
// directly and never removed.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <functional>
#include <span>

// How placing the output ended.
enum class placing {
    placed,          // the destination holds the whole output
    open_failed,     // it cannot be created or opened for writing; every file as it was
    write_failed,    // writing, closing, reserving or putting it in place failed; every
                     // existing file as it was (but for what a pipe or device took)
    left_incomplete, // written in place, it failed after its first byte was overwritten
                     // (an I/O error): the file holds part of the output
    gave_up,         // the caller's step before placing gave up; every file as it was
};

// A step of the caller's, taken once the output is ready and before anything is put in
// place or written: it returns false to give up, and the destination stays as it was. It
// is told whether the destination is the process's standard output itself.
using before_placing = std::function<bool(bool destination_is_standard_output)>;

// Writes every byte of parts, in order, to the open file descriptor fd from its current
// offset, resuming after short writes. Returns whether all were written; *written (if
// given) tells how many bytes were.
bool write_parts(int fd, std::span<const iovec> parts, std::size_t* written = nullptr);

// Creates or replaces the file at path with the bytes of parts, as described above.
placing replace_destination(const char* path, std::span<const iovec> parts,
                            const before_placing& before = {});
