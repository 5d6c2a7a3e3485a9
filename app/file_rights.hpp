// Keeping a replaced file's rights: a replacement gets its owner and group, its extended
// attributes (the ACL, security labels, users' attributes) and its permission bits before it
// takes the old file's place, and a file whose rights a replacement could not keep is
// written in place instead.
#pragma once

#include <sys/stat.h>

#include "descriptor.hpp"
#include "path_lookup.hpp"

// How giving a replacement the old file's rights ended.
enum class rights_kept {
    kept,           // every right given
    write_in_place, // the file's group cannot be given to a new file by this user
    failed,         // a right could not be given: the replacement must not take the place
};

// Gives the new file fd the rights of the file that object holds at `at` (replaced says
// what it is): owner and group as root, the group for other users (who cannot give a file
// away), the extended attributes but for a program's capabilities, and the permission bits
// but for setuid and setgid, in that order, so that it never grants more than the old file.
rights_kept keep_rights(int fd, const descriptor& object, const place& at,
                        const struct stat& replaced);

// Whether the file at `at` must be written in place: its owner cannot be kept by a new
// file (a user's file replaced by another), or its folder would refuse the rename (an
// append-only or immutable folder, a file mounted on its own).
bool must_write_in_place(const place& at, const struct stat& replaced);
