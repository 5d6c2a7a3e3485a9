// Where a destination's path leads: the folder and name of the entry that it names once its
// symbolic links are followed, as the kernel follows them.
#pragma once

#include <sys/stat.h>

#include <string>

#include "descriptor.hpp"

// A name in an open folder.
struct place {
    descriptor folder; // O_PATH
    std::string name;
};

enum class walk_end { missing, found, failed };

// Follows path to the entry that it names once its symbolic links are followed: at holds
// that entry's folder and name, info what the entry is (when found). The kernel has
// already agreed to follow the same links (an open of the path did not fail for them), so
// reading them here only finds where they lead; text that is no path (a pipe's link in
// /proc) leads nowhere.
walk_end walk_links(std::string path, place& at, struct stat& info);
