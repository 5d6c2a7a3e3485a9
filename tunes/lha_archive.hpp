// LHA archives, in which YM files are almost always found: recognised by their first
// header, unpacked with the lhasa library, which reads every header level and method and
// checks each file's CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tune_status.hpp"

// Whether bytes start like an LHA archive: a header whose bytes 2 to 6 name a method such
// as "-lh5-" or "-pm2-", even if the archive is cut short after them.
bool looks_like_lha_archive(std::span<const std::uint8_t> bytes);

// Unpacks the one file that archive holds (folder entries aside) into file, if it has no more than
// most bytes. Returns ok; too_large; archive_damaged when its headers cannot be read;
// archive_not_one_file, with the number of entries in details; archive_method_unknown, with the
// method; archive_crc_mismatch; out_of_memory.
tune_status unpack_single_file(std::span<const std::uint8_t> archive, std::size_t most,
                               std::vector<std::uint8_t>& file, tune_details& details);
