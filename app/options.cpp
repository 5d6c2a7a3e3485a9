// Walking the programs' options.
#include "options.hpp"

#include <algorithm>

option_found next_option(int argc, const char* const* argv, int& next,
                         std::initializer_list<std::string_view> flags, std::string_view& name,
                         std::string_view& value) {
    if (next >= argc) {
        return option_found::paths;
    }
    const std::string_view argument = argv[next];
    if (argument == "--") {
        ++next;
        return option_found::paths;
    }
    if (argument.size() < 2 || argument[0] != '-') {
        return option_found::paths;
    }
    ++next;
    const std::size_t equals = argument.find('=');
    name = argument.substr(0, equals);
    value = {};
    if (equals != std::string_view::npos) {
        value = argument.substr(equals + 1);
    } else if (std::find(flags.begin(), flags.end(), name) == flags.end()) {
        if (next >= argc) {
            return option_found::missing_value;
        }
        value = argv[next++];
    }
    return option_found::option;
}
