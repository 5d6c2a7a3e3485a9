// The programs' messages: the one table from a status to its line (which the page's module
// shows as well), and the lines about what regfreeze dropped.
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
        // The conversion to unsigned comes first because char may be signed: a byte such as 0xE9
        // would otherwise be negative, and its shifted value would index digits out of range.
        const auto u = static_cast<unsigned char>(c);
        // Backslash and double quote are escaped as well, since the backslash starts an escape and
        // several messages set the result between quotes. A newline or an escape character in the
        // input cannot break up the line either.
        if (u >= 0x20 && u < 0x7F && c != '\\' && c != '"') {
            out += c;
        } else {
            constexpr std::string_view digits = "0123456789ABCDEF";
            // Two digits are written even for small bytes: 0x0A gives digits[0] and digits[10], so
            // \x0A.
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 0x0F];
        }
    }
    return out;
}

std::string shown(const status_details& details) {
    // The length comes from name_length and not from a terminating zero, so zero bytes inside the
    // name appear as \x00.
    return shown(std::string_view(details.name.data(), details.name_length));
}

} // namespace

// The fields of details are shared between statuses: number is a frame count, a byte position or a
// count of files, depending on the status. Whoever returns a status must fill the field that its
// line reads.
std::string message_for(status_code status, std::string_view usage, const status_details& details) {
    switch (status) {
    case status_code::ok:
        return "";
    case status_code::usage:
        return std::string(usage);
    case status_code::bad_option_value: {
        // parse_freeze_arguments joins option and value with a tab, as in "--clock", tab, "12x".
        // The option's name holds no tab, so the first one is the separator even if the value has
        // tabs of its own.
        const std::size_t tab = details.text.find('\t');
        return "The value of " + details.text.substr(0, tab) +
               " must be a whole number of Hz from 1 up, not \"" +
               shown(std::string_view(details.text).substr(tab + 1)) + "\".\n";
    }
    case status_code::source_open_failed:
        return "File open error.\n";
    case status_code::source_read_failed:
        return "File read error.\n";
    case status_code::source_too_short:
        return "Source file is too short.\n";
    case status_code::source_truncated:
        return "Source file is truncated.\n";
    case status_code::out_of_memory:
        return "Out of memory.\n";
    case status_code::source_too_large:
        // The shift divides by 1048576 and rounds down: a limit of 67108864 bytes reads as 64 MiB.
        return "Source file is too large: more than " + std::to_string(details.byte_limit >> 20) +
               " MiB to read.\n";
    case status_code::ym_unknown_kind:
        return "Source is not a YM file of register frames: it starts with \"" + shown(details) +
               "\".\n";
    case status_code::ym_old_kind:
        return "Source is a " + shown(details) + " file, an old kind that is not read.\n";
    case status_code::ym_check_missing:
        return "Source file lacks the \"LeOnArD!\" check of its header.\n";
    case status_code::too_many_frames:
        return "Source has " + std::to_string(details.number) +
               " frames; a packed dump holds at most 65535.\n";
    case status_code::no_ay_chip:
        return "Source is a VGM file of no chip of the AY-3-8910 family.\n";
    case status_code::unknown_command:
        return "Source file is damaged: an unknown command at byte " +
               std::to_string(details.number) + ".\n";
    case status_code::gzip_damaged:
        return "Source file is damaged: its gzip stream cannot be unpacked.\n";
    case status_code::packing_failed:
        return std::string("Cannot pack the tune: the encoder returned ") +
               regthaw_status_name(details.library_status) + ".\n";
    case status_code::archive_damaged:
        return "Archive is damaged: its header cannot be read.\n";
    case status_code::archive_not_one_file:
        return "Archive holds " + std::to_string(details.number) +
               " files; it must hold exactly one.\n";
    case status_code::archive_method_unknown:
        return "Archive uses the method " + shown(details) + ", which cannot be unpacked.\n";
    case status_code::archive_crc_mismatch:
        return "Archive is damaged: its file fails its CRC check.\n";
    case status_code::destination_open_failed:
        return "Cannot open destination file.\n";
    case status_code::destination_write_failed:
        return "Cannot write destination file.\n";
    case status_code::destination_incomplete:
        return "Cannot write destination file: written in place, it is left incomplete.\n";
    case status_code::report_failed:
        // run_regfreeze hands this status to status_of_placing for the case where its report
        // callback, print_dropped, returns false.
        return "Cannot say what was dropped, so no dump was written.\n";
    }
    // Reached only by a value that no case names; print_message then prints nothing, while
    // exit_status_for still returns 1.
    return "";
}

namespace {

void print_line(const std::string& line) {
    // fputs adds no newline, so each message must bring its own.
    std::fputs(line.c_str(), stdout);
}

} // namespace

void print_message(status_code status, std::string_view usage, const status_details& details) {
    print_line(message_for(status, usage, details));
    std::fflush(stdout);
}

bool print_dropped(const dropped_parts& dropped, std::FILE* stream) {
    for (const dropped_line& line : dropped_lines(dropped)) {
        // The result is not looked at here, because a failed write sets the stream's error flag,
        // which is tested after the loop.
        std::fputs(line.text.c_str(), stream);
    }
    // Flushing brings out failures that buffering would hide until after the dump is in place.
    // ferror is needed too: an earlier write may have failed although the last flush succeeds.
    return std::fflush(stream) == 0 && std::ferror(stream) == 0;
}

int exit_status_for(status_code status) {
    // Only ok is compared, so a status added later counts as a failure without a change here.
    return status == status_code::ok ? 0 : 1;
}
