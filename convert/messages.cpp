// The messages: the one table from a status to its line, for the programs, the page's
// module and anyone who says what a conversion did.
#include "messages.hpp"

#include <cstdio>
#include <string>

#include "regthaw.h"

namespace {

// What was found, as the user can read it: printable characters as they are, others in
// hexadecimal.
std::string shown(std::string_view found) {
    std::string out;
    for (const char c : found) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\' && c != '"') {
            out += c;
        } else {
            constexpr std::string_view digits = "0123456789ABCDEF";
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 0x0F];
        }
    }
    return out;
}

std::string shown(const tune_details& found) {
    return shown(std::string_view(found.name.data(), found.name_length));
}

constexpr std::string_view out_of_memory_line = "Out of memory.\n";
constexpr std::string_view truncated_line = "Source file is truncated.\n";

std::string too_large_line(std::uint64_t byte_limit) {
    return "Source file is too large: more than " + std::to_string(byte_limit >> 20) +
           " MiB to read.\n";
}

// The line for how the tune readers failed.
std::string reading_message(tune_status read, const tune_details& found) {
    switch (read) {
    case tune_status::ok:
        return "";
    case tune_status::too_short:
        return "Source file is too short.\n";
    case tune_status::truncated:
        return std::string(truncated_line);
    case tune_status::out_of_memory:
        return std::string(out_of_memory_line);
    case tune_status::too_large:
        return too_large_line(found.byte_limit);
    case tune_status::too_many_frames:
        return "Source has " + std::to_string(found.number) +
               " frames; a packed dump holds at most 65535.\n";
    case tune_status::unknown_kind:
        return "Source is not a YM file of register frames: it starts with \"" + shown(found) +
               "\".\n";
    case tune_status::old_kind:
        return "Source is a " + shown(found) + " file, an old kind that is not read.\n";
    case tune_status::check_missing:
        return "Source file lacks the \"LeOnArD!\" check of its header.\n";
    case tune_status::no_ay_chip:
        return "Source is a VGM file of no chip of the AY-3-8910 family.\n";
    case tune_status::unknown_command:
        return "Source file is damaged: an unknown command at byte " +
               std::to_string(found.number) + ".\n";
    case tune_status::gzip_damaged:
        return "Source file is damaged: its gzip stream cannot be unpacked.\n";
    case tune_status::archive_damaged:
        return "Archive is damaged: its header cannot be read.\n";
    case tune_status::archive_not_one_file:
        return "Archive holds " + std::to_string(found.number) +
               " files; it must hold exactly one.\n";
    case tune_status::archive_method_unknown:
        return "Archive uses the method " + shown(found) + ", which cannot be unpacked.\n";
    case tune_status::archive_crc_mismatch:
        return "Archive is damaged: its file fails its CRC check.\n";
    }
    return "";
}

} // namespace

std::string message_for(status_code status, std::string_view usage, const status_details& details) {
    switch (status) {
    case status_code::ok:
        return "";
    case status_code::usage:
        return std::string(usage);
    case status_code::bad_option_value: {
        const std::size_t first = details.text.find('\t');
        const std::size_t second = details.text.find('\t', first + 1);
        return "The value of " + details.text.substr(0, first) + " must be " +
               details.text.substr(first + 1, second - first - 1) + ", not \"" +
               shown(std::string_view(details.text).substr(second + 1)) + "\".\n";
    }
    case status_code::source_open_failed:
        return "File open error.\n";
    case status_code::source_read_failed:
        return "File read error.\n";
    case status_code::source_too_short:
        return "Source file is too short.\n";
    case status_code::source_truncated:
        return std::string(truncated_line);
    case status_code::out_of_memory:
        return std::string(out_of_memory_line);
    case status_code::source_too_large:
        return too_large_line(details.byte_limit);
    case status_code::reading_failed:
        return reading_message(details.read, details.found);
    case status_code::packing_failed:
        return std::string("Cannot pack the tune: the encoder returned ") +
               regthaw_status_name(details.library_status) + ".\n";
    case status_code::destination_open_failed:
        return "Cannot open destination file.\n";
    case status_code::destination_write_failed:
        return "Cannot write destination file.\n";
    case status_code::destination_incomplete:
        return "Cannot write destination file: written in place, it is left incomplete.\n";
    case status_code::report_failed:
        return "Cannot say what was dropped, so no dump was written.\n";
    }
    return "";
}
