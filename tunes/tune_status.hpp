// How reading a tune's file, or retuning it, ended: the readers' own status, which the front
// ends turn into their messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum class tune_status {
    ok,
    too_short,       // fewer bytes than the four of a magic
    truncated,       // the file ends before what its header announces
    out_of_memory,   // the frames or the unpacked file cannot be allocated
    too_large,       // the archive's file has more bytes than are read (details: the limit)
    too_many_frames, // more frames than are asked for at most (details: the number)
    // The file's kind (details: the magic found).
    unknown_kind,  // not a kind of YM file of register frames
    old_kind,      // YM4!, which players no longer read
    check_missing, // a YM5! or YM6! header without its "LeOnArD!" check
    // A VGM file's log (details: the byte where it fails).
    no_ay_chip,      // the log is of no chip of the AY-3-8910 family
    unknown_command, // a command that the format does not define: damage
    gzip_damaged,    // a VGZ file's gzip stream cannot be unpacked
    // The LHA archive around it (details: the method, or the number of files).
    archive_damaged,        // its headers cannot be read
    archive_not_one_file,   // it holds no file, or more than one
    archive_method_unknown, // its file is packed with a method that cannot be unpacked
    archive_crc_mismatch,   // its file's data fails its CRC check
};

// What a status says beside itself, where it says more.
struct tune_details {
    std::array<char, 8> name{}; // a magic or an archive method, as found (not ended by a 0)
    std::size_t name_length = 0;
    std::uint64_t number = 0;     // a number of files or frames, the byte of an unknown command
    std::uint64_t byte_limit = 0; // the most bytes unpacked, for too_large
};

// The status's name, as the Python package's exceptions carry it ("truncated", "no AY
// chip"); "unknown" for a value that is none of them.
const char* tune_status_name(tune_status status);
