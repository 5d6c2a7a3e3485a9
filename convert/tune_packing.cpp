// A tune file's bytes made the packed dump that regfreeze writes: read by its content,
// retuned as asked, cut to what a dump keeps and packed, with a status for each way that
// this fails.
#include "tune_packing.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "regthaw.h"
#include "tune_source.hpp"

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
        details.text =
            std::string(option) + "\ta whole number of Hz from 1 up\t" + std::string(text);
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

status_code read_for_a_dump(std::span<const std::uint8_t> bytes, std::uint32_t clock_hz,
                            std::uint32_t rate_hz, std::uint64_t most_frames, tune& tune,
                            dropped_parts& dropped, status_details& details) {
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
    if (const status_code retuned = status_of_reading(
            retune_as_asked(tune, clock_hz, rate_hz, most_frames, dropped.retuned, found), found,
            details);
        retuned != status_code::ok) {
        return retuned;
    }
    if (tune.frame_count > most_frames || tune.frame_count > tune.registers[0].size()) {
        found.number = tune.frame_count;
        return status_of_reading(tune_status::too_many_frames, found, details);
    }
    keep_what_a_dump_holds(tune, dropped);
    return status_code::ok;
}

status_code freeze_tune(std::span<const std::uint8_t> bytes, std::uint32_t clock_hz,
                        std::uint32_t rate_hz, tune& tune, dropped_parts& dropped,
                        std::vector<std::uint8_t>& packed, status_details& details) {
    if (const status_code read =
            read_for_a_dump(bytes, clock_hz, rate_hz, REGTHAW_MAX_FRAMES, tune, dropped, details);
        read != status_code::ok) {
        return read;
    }
    return pack_tune(tune, packed, details);
}
