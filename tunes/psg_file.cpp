// Reading PSG register logs into frames.
#include "psg_file.hpp"

#include <algorithm>
#include <string_view>

#include "frames_from_writes.hpp"

namespace {

constexpr std::string_view psg_magic = "PSG\x1A";
constexpr std::size_t full_header_bytes = 16;
constexpr std::size_t version_offset = 4;
constexpr std::size_t rate_offset = 5;
// A log that starts right after the magic: its first byte opens a frame.
constexpr std::size_t short_header_bytes = 4;
// From this version on, byte 5 is the interrupt rate.
constexpr std::uint8_t first_version_with_rate = 10;

// The log's bytes.
constexpr std::uint8_t frame_marker = 0xFF;  // opens a frame
constexpr std::uint8_t frames_marker = 0xFE; // n: opens 4 * n frames
constexpr std::size_t frames_per_count = 4;
constexpr std::uint8_t end_of_music = 0xFD;
constexpr std::uint8_t last_register_number = 15; // 0 to 15: a register, then its value
                                                  // 16 to 252: another device's

// What the file does not say: a ZX Spectrum 128's chip, 50 interrupts a second.
constexpr std::uint32_t zx_spectrum_clock_hz = 1'773'400;
constexpr std::uint32_t default_rate_hz = 50;

} // namespace

bool is_psg_file(std::span<const std::uint8_t> file) {
    return file.size() >= psg_magic.size() &&
           std::equal(psg_magic.begin(), psg_magic.end(), file.begin());
}

tune_status read_psg_file(std::span<const std::uint8_t> file, tune& tune) {
    tune = ::tune{};
    tune.format = tune_format::psg;
    tune.clock_hz = zx_spectrum_clock_hz;
    tune.rate_hz = default_rate_hz;
    std::size_t at = short_header_bytes;
    if (file.size() <= short_header_bytes || file[short_header_bytes] != frame_marker) {
        if (file.size() < full_header_bytes) {
            return tune_status::truncated;
        }
        if (file[version_offset] >= first_version_with_rate) {
            tune.rate_hz = file[rate_offset] != 0 ? file[rate_offset] : rate_of_zero_hz;
            tune.rate_was_zero = file[rate_offset] == 0;
        }
        at = full_header_bytes;
    }
    frames_from_writes log{tune};
    // Writes before the first marker fold into frame 0, which that marker opens; each marker
    // after closes the frame before.
    bool opened = false;
    const auto open_frames = [&](std::uint64_t count) {
        if (!opened) {
            opened = true;
            --count;
        }
        return count == 0 || close_frames(log, count);
    };
    bool any_write = false;
    while (at < file.size()) {
        const std::uint8_t code = file[at++];
        if (code == end_of_music) {
            break;
        }
        if (code == frame_marker || code == frames_marker) {
            std::uint64_t count = 1;
            if (code == frames_marker) {
                if (at == file.size()) {
                    return tune_status::truncated;
                }
                count = std::uint64_t{file[at++]} * frames_per_count;
            }
            if (count > 0 && !open_frames(count)) {
                return tune_status::out_of_memory;
            }
            continue;
        }
        if (at == file.size()) {
            return tune_status::truncated; // a register, or a device, without its value
        }
        const std::uint8_t value = file[at++];
        if (code <= last_register_number) {
            write_register(log, code, value);
            any_write = true;
        } else {
            ++tune.losses.other_chip_writes;
        }
    }
    // The frame that the last marker opened, or frame 0 of writes that no marker followed.
    if ((opened || any_write) && !close_frames(log, 1)) {
        return tune_status::out_of_memory;
    }
    finish_frames(log);
    return tune_status::ok;
}
