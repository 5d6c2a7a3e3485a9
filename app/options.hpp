// The programs' options, before their paths: --name value or --name=value, flags that take
// no value, and -- to end them.
#pragma once

#include <initializer_list>
#include <string_view>

// What the next argument is.
enum class option_found {
    option,        // name (and value, unless it is a flag) are set
    paths,         // no more options: the paths start at next
    missing_value, // an option without its value
};

// Reads the option at argv[next] on, moving next past it (past "--" too, which ends the
// options). An argument that does not start with "-", or is "-" alone, starts the paths.
option_found next_option(int argc, const char* const* argv, int& next,
                         std::initializer_list<std::string_view> flags, std::string_view& name,
                         std::string_view& value);
