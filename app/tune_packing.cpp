// A tune file's bytes made the packed dump that regfreeze writes: read by its content,
// retuned as asked, cut to what a dump keeps and packed, with regfreeze's status for each way
// that this fails. regfreeze and the page's module pack tunes through it alone.
#include "tune_packing.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "regthaw.h"
#include "tune_source.hpp"

namespace {

// The run's status for how reading the tune file ended, its details told in the run's.
status_code status_of_reading(tune_status read, const tune_details& found,
                              status_details& details) {
    details.name = found.name;
    details.name_length = found.name_length;
    details.number = found.number;
    details.byte_limit = found.byte_limit;
    switch (read) {
    case tune_status::ok:
        return status_code::ok;
    case tune_status::too_short:
        return status_code::source_too_short;
    case tune_status::truncated:
        return status_code::source_truncated;
    case tune_status::out_of_memory:
        return status_code::out_of_memory;
    case tune_status::too_large:
        return status_code::source_too_large;
    case tune_status::unknown_kind:
        return status_code::ym_unknown_kind;
    case tune_status::old_kind:
        return status_code::ym_old_kind;
    case tune_status::check_missing:
        return status_code::ym_check_missing;
    case tune_status::no_ay_chip:
        return status_code::no_ay_chip;
    case tune_status::unknown_command:
        return status_code::unknown_command;
    case tune_status::gzip_damaged:
        return status_code::gzip_damaged;
    case tune_status::archive_damaged:
        return status_code::archive_damaged;
    case tune_status::archive_not_one_file:
        return status_code::archive_not_one_file;
    case tune_status::archive_method_unknown:
        return status_code::archive_method_unknown;
    case tune_status::archive_crc_mismatch:
        return status_code::archive_crc_mismatch;
    }
    return status_code::source_read_failed;
}

} // namespace

status_code take_hz(std::string_view option, std::string_view text, std::uint32_t& hz,
                    status_details& details) {
    // Ten digits at most, so that the number never wraps before it is compared.
    constexpr std::size_t most_digits = 10;
    std::uint64_t number = 0;
    bool whole = !text.empty() && text.size() <= most_digits;
    for (const char c : text) {
        whole = whole && c >= '0' && c <= '9';
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (!whole || number == 0 || number > UINT32_MAX) {
        details.text = std::string(option) + "\t" + std::string(text);
        return status_code::bad_option_value;
    }
    hz = static_cast<std::uint32_t>(number);
    return status_code::ok;
}

status_code pack_tune(const tune& tune, std::vector<std::uint8_t>& packed,
                      status_details& details) {
    std::array<const std::uint8_t*, REGTHAW_REGISTER_COUNT> registers{};
    for (std::size_t r = 0; r < registers.size(); ++r) {
        registers[r] = tune.registers[r].data();
    }
    // At most 65535 frames, which freeze_tune has checked; more are refused by the encoder.
    const auto frames =
        static_cast<unsigned>(std::min<std::uint64_t>(tune.frame_count, REGTHAW_MAX_FRAMES + 1u));
    packed.resize(regthaw_encode_bound(frames));
    std::size_t written = 0;
    const int encoded =
        regthaw_encode(registers.data(), frames, packed.data(), packed.size(), &written);
    packed.resize(written);
    if (encoded == REGTHAW_ERROR_OUT_OF_MEMORY) {
        return status_code::out_of_memory;
    }
    if (encoded != REGTHAW_OK) {
        // Not to be: every value was cut to its register's width, the frames counted and
        // the buffer made of the bound. Said, never written as an empty dump.
        details.library_status = encoded;
        return status_code::packing_failed;
    }
    return status_code::ok;
}

status_code freeze_tune(std::span<const std::uint8_t> bytes, std::uint32_t clock_hz,
                        std::uint32_t rate_hz, tune& tune, dropped_parts& dropped,
                        std::vector<std::uint8_t>& packed, status_details& details) {
    if (bytes.size() > largest_tune_file) {
        details.byte_limit = largest_tune_file;
        return status_code::source_too_large;
    }
    tune_details found;
    if (const status_code read =
            status_of_reading(read_tune_source(bytes, tune, found, rate_hz), found, details);
        read != status_code::ok) {
        return read;
    }
    if (const status_code retuned =
            retune_as_asked(tune, clock_hz, rate_hz, dropped.retuned, details.number);
        retuned != status_code::ok) {
        return retuned;
    }
    if (tune.frame_count > REGTHAW_MAX_FRAMES) {
        details.number = tune.frame_count;
        return status_code::too_many_frames;
    }
    keep_what_a_dump_holds(tune, dropped);
    return pack_tune(tune, packed, details);
}
