// Reading VGM logs of AY-3-8910 writes into frames.
#include "vgm_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

#include "byte_cursor.hpp"
#include "frames_from_writes.hpp"

namespace {

constexpr std::string_view vgm_magic = "Vgm ";
constexpr std::uint32_t samples_per_second = 44100;
// The frame rate where neither the header nor the bursts of writes keep one.
constexpr std::uint32_t assumed_rate_hz = 50;

// The header's fields: their offsets, and the version (BCD) from which each exists.
constexpr std::size_t version_offset = 0x08;
constexpr std::size_t gd3_offset = 0x14;  // relative to itself
constexpr std::size_t loop_offset = 0x1C; // relative to itself
constexpr std::size_t rate_offset = 0x24;
constexpr std::uint32_t rate_version = 0x101;
constexpr std::size_t data_offset = 0x34; // relative to itself
constexpr std::uint32_t data_offset_version = 0x150;
constexpr std::size_t data_start_before_1_50 = 0x40;
constexpr std::size_t ym2203_clock_offset = 0x44;
constexpr std::size_t ym2608_clock_offset = 0x48;
constexpr std::size_t ym2610_clock_offset = 0x4C;
constexpr std::size_t ay8910_clock_offset = 0x74;
constexpr std::size_t ay8910_type_offset = 0x78;
constexpr std::size_t ay8910_flags_offset = 0x79;
constexpr std::uint32_t ay_version = 0x151; // the AY8910 and the OPN chips' fields
constexpr std::uint32_t three_byte_0x4x_version = 0x161;

// A clock's bits: bit 30 says two chips of the kind, bit 31 a variant; the rest is the clock.
constexpr std::uint32_t clock_bits = 0x3FFF'FFFF;
// An AY flag: YM2149 pin 26 low, which halves its clock.
constexpr std::uint8_t halved_clock_flag = 0x10;

// The commands.
constexpr std::uint8_t ay_write = 0xA0; // aa dd: register aa (bit 7: the second chip)
constexpr std::uint8_t second_chip_bit = 0x80;
constexpr std::uint8_t wait_samples = 0x61;        // nnnn
constexpr std::uint8_t wait_one_ntsc_frame = 0x62; // 735 samples
constexpr std::uint8_t wait_one_pal_frame = 0x63;  // 882 samples
constexpr std::uint8_t end_of_data = 0x66;
constexpr std::uint8_t data_block = 0x67;    // 0x66 tt ssssssss, then ss bytes
constexpr std::uint8_t pcm_ram_write = 0x68; // 12 bytes in all
constexpr std::uint32_t ntsc_frame_samples = 735;
constexpr std::uint32_t pal_frame_samples = 882;

// The SSG of the OPN chips: its write command, the second chip's, and what divides the
// chip's input clock into the AY's.
struct ssg_kind {
    std::size_t clock_offset;
    std::uint8_t write;
    std::uint8_t second_write;
    std::uint32_t clock_divider;
    const char* chip;
};
constexpr std::array<ssg_kind, 3> ssg_kinds = {{
    {ym2203_clock_offset, 0x55, 0xA5, 2, "YM2203 (SSG)"},
    {ym2608_clock_offset, 0x56, 0xA6, 4, "YM2608 (SSG)"},
    {ym2610_clock_offset, 0x58, 0xA8, 4, "YM2610 (SSG)"},
}};
constexpr std::uint8_t last_ssg_register = 0x0F;

// The AY8910 field's chip types.
const char* ay_chip_name(std::uint8_t type) {
    switch (type) {
    case 0x00:
        return "AY8910";
    case 0x01:
        return "AY8912";
    case 0x02:
        return "AY8913";
    case 0x03:
        return "AY8930";
    case 0x10:
        return "YM2149";
    case 0x11:
        return "YM3439";
    case 0x12:
        return "YMZ284";
    case 0x13:
        return "YMZ294";
    default:
        return "AY8910 family";
    }
}

// The GD3 tag's eleven strings, in order.
constexpr std::array<const char*, 11> gd3_fields = {
    "title",  "title (Japanese)",  "game", "game (Japanese)", "system", "system (Japanese)",
    "author", "author (Japanese)", "date", "ripper",          "notes"};

// How long a command is, its first byte included; 0 for a command that the format does
// not define. Waits, the end, data blocks and writes to the chip read have their own.
std::size_t command_length(std::uint8_t command, std::uint32_t version) {
    if (command >= 0x30 && command <= 0x3F) {
        return 2;
    }
    if (command >= 0x40 && command <= 0x4E) {
        return version >= three_byte_0x4x_version ? 3 : 2;
    }
    if (command == 0x4F || command == 0x50) {
        return 2;
    }
    if (command >= 0x51 && command <= 0x5F) {
        return 3;
    }
    if (command == 0x64) {
        return 4;
    }
    if (command >= 0x70 && command <= 0x8F) {
        return 1;
    }
    constexpr std::array<std::size_t, 6> dac_stream_lengths = {5, 5, 6, 11, 2, 5}; // 0x90-0x95
    if (command >= 0x90 && command <= 0x95) {
        return dac_stream_lengths[command - 0x90];
    }
    if (command >= 0xA0 && command <= 0xBF) {
        return 3;
    }
    if (command >= 0xC0 && command <= 0xDF) {
        return 4;
    }
    if (command >= 0xE0) {
        return 5;
    }
    return 0;
}

// Whether a command writes to a chip (or drives a DAC stream) rather than waits: for a
// command of another chip than the one read, a write that frames leave out.
bool writes_another_chip(std::uint8_t command) {
    return (command >= 0x30 && command <= 0x5F) || // the SN76489s, the FM chips
           (command >= 0x80 && command <= 0x95) || // the YM2612's DAC, the DAC streams
           command >= 0xA0;                        // the others
}

// The samples that a command waits, besides 0x61's.
std::uint32_t samples_waited(std::uint8_t command) {
    if (command == wait_one_ntsc_frame) {
        return ntsc_frame_samples;
    }
    if (command == wait_one_pal_frame) {
        return pal_frame_samples;
    }
    if (command >= 0x70 && command <= 0x7F) {
        return command - 0x70u + 1;
    }
    if (command >= 0x80 && command <= 0x8F) {
        return command - 0x80u; // a YM2612 DAC write that also waits
    }
    return 0;
}

// The header's fields, as the file's version has them.
// Offsets in the file are 64-bit on every target: a field's 32 bits added to its own offset
// pass 32.
struct vgm_header {
    std::uint32_t version = 0;
    std::uint64_t data_start = 0;
    std::uint64_t loop_at = 0; // 0: no loop
    std::uint64_t gd3_at = 0;  // 0: no tag
    std::uint32_t rate = 0;
};

// The number in bytes (up to 4) of file from offset on, low byte first, which the caller has
// checked lie in it.
std::uint32_t number_at(std::span<const std::uint8_t> file, std::uint64_t offset,
                        std::size_t bytes) {
    return little_endian_at(file, static_cast<std::size_t>(offset), bytes);
}

// A field of the header: 0 where the header does not reach it.
std::uint32_t header_field(std::span<const std::uint8_t> file, const vgm_header& h,
                           std::size_t offset, std::size_t bytes) {
    return offset + bytes <= h.data_start ? little_endian_at(file, offset, bytes) : 0;
}

// What the chip read writes with, and the writes of the other chips that are the same
// command.
struct chip_read {
    std::uint8_t write = ay_write;
    std::uint8_t second_write = 0; // the second chip's own command, where it has one
    bool second_by_bit = true;     // the second chip's writes have bit 7 of the register
    bool ssg = false;              // registers past the SSG's are the chip's others
};

// Runs through the commands, calling write(sample, register, value) for each write to the
// chip read, and counting the rest. Returns ok, truncated or unknown_command (its byte in
// details); end_sample gets the samples in all, loop_sample where the loop starts.
template <class Write>
tune_status run_commands(std::span<const std::uint8_t> file, const vgm_header& h,
                         const chip_read& chip, tune_losses& losses, tune_details& details,
                         std::uint64_t& end_sample, std::uint64_t& loop_sample, Write write) {
    std::uint64_t sample = 0;
    std::uint64_t at = h.data_start;
    for (;;) {
        if (at == h.loop_at) {
            loop_sample = sample;
        }
        if (at >= file.size()) {
            return tune_status::truncated;
        }
        const std::uint8_t command = file[static_cast<std::size_t>(at)];
        if (command == end_of_data) {
            end_sample = sample;
            return tune_status::ok;
        }
        if (command == wait_samples) {
            if (file.size() - at < 3) {
                return tune_status::truncated;
            }
            sample += number_at(file, at + 1, 2);
            at += 3;
            continue;
        }
        if (command == data_block) {
            if (file.size() - at < 7) {
                return tune_status::truncated;
            }
            const std::uint32_t size = number_at(file, at + 3, 4) & 0x7FFF'FFFF;
            if (file.size() - at - 7 < size) {
                return tune_status::truncated;
            }
            ++losses.data_blocks;
            losses.data_block_bytes += size;
            at += 7 + std::uint64_t{size};
            continue;
        }
        if (command == pcm_ram_write) {
            if (file.size() - at < 12) {
                return tune_status::truncated;
            }
            ++losses.data_blocks;
            losses.data_block_bytes += number_at(file, at + 9, 3);
            at += 12;
            continue;
        }
        if (command == wait_one_ntsc_frame || command == wait_one_pal_frame) {
            sample += samples_waited(command);
            at += 1;
            continue;
        }
        const std::size_t length = command_length(command, h.version);
        if (length == 0) {
            details.number = at;
            return tune_status::unknown_command;
        }
        if (file.size() - at < length) {
            return tune_status::truncated;
        }
        sample += samples_waited(command);
        if (command == chip.write || (command == chip.second_write && chip.second_write != 0)) {
            const std::uint8_t address = file[static_cast<std::size_t>(at + 1)];
            const std::uint8_t value = file[static_cast<std::size_t>(at + 2)];
            if (command == chip.second_write ||
                (chip.second_by_bit && (address & second_chip_bit) != 0)) {
                ++losses.second_chip_writes;
            } else if (chip.ssg && address > last_ssg_register) {
                ++losses.other_chip_writes;
            } else {
                write(sample, static_cast<unsigned>(address & ~second_chip_bit), value);
            }
        } else if (writes_another_chip(command)) {
            ++losses.other_chip_writes;
        }
        at += length;
    }
}

// The rate that the bursts of writes keep: 50 or 60 where their commonest gap is within 2%
// of that rate's frame, else 0.
std::uint32_t rate_of_bursts(const std::map<std::uint64_t, std::uint64_t>& gaps) {
    std::uint64_t commonest = 0;
    std::uint64_t most = 0;
    for (const auto& [gap, count] : gaps) {
        if (count > most) {
            most = count;
            commonest = gap;
        }
    }
    for (const std::uint32_t rate : {50u, 60u}) {
        const double frame = double{samples_per_second} / rate;
        if (most > 0 && std::abs(static_cast<double>(commonest) - frame) <= 0.02 * frame) {
            return rate;
        }
    }
    return 0;
}

// Converts the GD3 tag's UTF-16LE strings into tune's text, as UTF-8; a tag cut short or
// missing gives what it holds.
void read_gd3(std::span<const std::uint8_t> file, std::uint64_t at, tune& tune) {
    constexpr std::size_t tag_header = 12; // "Gd3 ", version, length
    if (at == 0 || at > file.size() || file.size() - at < tag_header ||
        !std::equal(file.begin() + static_cast<std::ptrdiff_t>(at),
                    file.begin() + static_cast<std::ptrdiff_t>(at + 4), "Gd3 ")) {
        return;
    }
    std::uint64_t position = at + tag_header;
    for (const char* field : gd3_fields) {
        std::string text;
        bool ended = false;
        while (file.size() - position >= 2) {
            std::uint32_t unit = number_at(file, position, 2);
            position += 2;
            if (unit == 0) {
                ended = true;
                break;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF && file.size() - position >= 2) {
                const std::uint32_t low = number_at(file, position, 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    position += 2;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
            }
            if (unit < 0x80) {
                text += static_cast<char>(unit);
            } else if (unit < 0x800) {
                text += static_cast<char>(0xC0 | unit >> 6);
                text += static_cast<char>(0x80 | (unit & 0x3F));
            } else if (unit < 0x10000) {
                text += static_cast<char>(0xE0 | unit >> 12);
                text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
                text += static_cast<char>(0x80 | (unit & 0x3F));
            } else {
                text += static_cast<char>(0xF0 | unit >> 18);
                text += static_cast<char>(0x80 | (unit >> 12 & 0x3F));
                text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
                text += static_cast<char>(0x80 | (unit & 0x3F));
            }
        }
        if (!text.empty()) {
            tune.text.push_back({field, std::move(text)});
        }
        if (!ended) {
            return;
        }
    }
}

// The header's fields that the reading needs: where the data, the loop and the tag start,
// and the rate. Returns ok, or truncated where the header or its data start is cut.
tune_status read_header(std::span<const std::uint8_t> file, vgm_header& h) {
    if (file.size() < data_start_before_1_50) {
        return tune_status::truncated;
    }
    h.version = little_endian_at(file, version_offset, 4);
    h.data_start = data_start_before_1_50;
    if (h.version >= data_offset_version) {
        const std::uint32_t relative = little_endian_at(file, data_offset, 4);
        h.data_start =
            relative == 0 ? data_start_before_1_50 : data_offset + std::uint64_t{relative};
    }
    if (h.data_start > file.size()) {
        return tune_status::truncated;
    }
    if (const std::uint32_t loop = header_field(file, h, loop_offset, 4); loop != 0) {
        h.loop_at = loop_offset + std::uint64_t{loop};
    }
    if (const std::uint32_t gd3 = header_field(file, h, gd3_offset, 4); gd3 != 0) {
        h.gd3_at = gd3_offset + std::uint64_t{gd3};
    }
    h.rate = h.version >= rate_version ? header_field(file, h, rate_offset, 4) : 0;
    return tune_status::ok;
}

// The chip read: the first AY8910, else the first OPN chip's SSG; its clock and name into
// tune. Returns ok, or no_ay_chip.
tune_status choose_chip(std::span<const std::uint8_t> file, const vgm_header& h, tune& tune,
                        chip_read& chip) {
    const std::uint32_t ay_clock =
        h.version >= ay_version ? header_field(file, h, ay8910_clock_offset, 4) : 0;
    if ((ay_clock & clock_bits) != 0) {
        tune.clock_hz = ay_clock & clock_bits;
        const auto flags = static_cast<std::uint8_t>(header_field(file, h, ay8910_flags_offset, 1));
        if ((flags & halved_clock_flag) != 0) {
            tune.clock_hz /= 2;
        }
        tune.chip =
            ay_chip_name(static_cast<std::uint8_t>(header_field(file, h, ay8910_type_offset, 1)));
        return tune_status::ok;
    }
    for (const ssg_kind& kind : ssg_kinds) {
        if (h.version >= ay_version &&
            (header_field(file, h, kind.clock_offset, 4) & clock_bits) != 0) {
            tune.clock_hz =
                (header_field(file, h, kind.clock_offset, 4) & clock_bits) / kind.clock_divider;
            tune.chip = kind.chip;
            chip.write = kind.write;
            chip.second_write = kind.second_write;
            chip.second_by_bit = false;
            chip.ssg = true;
            return tune_status::ok;
        }
    }
    return tune_status::no_ay_chip;
}

// The rate that the log's bursts of writes keep (0: none), from a first run through its
// commands. Returns what the run returns.
tune_status rate_of_writes(std::span<const std::uint8_t> file, const vgm_header& h,
                           const chip_read& chip, tune_details& details, std::uint32_t& rate) {
    // A burst of writes: writes no more than burst_gap samples after the one before.
    constexpr std::uint64_t burst_gap = samples_per_second / 480;
    std::map<std::uint64_t, std::uint64_t> gaps; // between the bursts' first writes
    std::uint64_t burst_start = 0;
    std::uint64_t last_write = 0;
    bool any = false;
    tune_losses ignored;
    std::uint64_t end_sample = 0;
    std::uint64_t loop_sample = 0;
    const tune_status scanned =
        run_commands(file, h, chip, ignored, details, end_sample, loop_sample,
                     [&](std::uint64_t sample, unsigned, std::uint8_t) {
                         if (!any) {
                             burst_start = sample;
                         } else if (sample - last_write > burst_gap) {
                             ++gaps[sample - burst_start];
                             burst_start = sample;
                         }
                         last_write = sample;
                         any = true;
                     });
    rate = scanned == tune_status::ok ? rate_of_bursts(gaps) : 0;
    return scanned;
}

// The log's writes made frames at rate into tune: frame k ends at sample (k + 1) * 44100 /
// rate, exactly, with no drift; with its losses counted and its loop frame. Returns what
// the run through the commands returns, or out_of_memory.
tune_status take_frames(std::span<const std::uint8_t> file, const vgm_header& h,
                        const chip_read& chip, std::uint32_t rate, tune& tune,
                        tune_details& details) {
    frames_from_writes log{tune};
    // In 128 bits: a long log at a rate asked for may pass 64 of them.
    __extension__ using wide = unsigned __int128;
    const auto frame_of = [rate](std::uint64_t sample) {
        return static_cast<std::uint64_t>(wide{sample} * rate / samples_per_second);
    };
    bool out_of_memory = false;
    std::uint64_t last_write_frame = 0;
    bool any_write = false;
    std::uint64_t end_sample = 0;
    std::uint64_t loop_sample = 0;
    const tune_status ran =
        run_commands(file, h, chip, tune.losses, details, end_sample, loop_sample,
                     [&](std::uint64_t sample, unsigned register_number, std::uint8_t value) {
                         const std::uint64_t frame = frame_of(sample);
                         if (frame > log.frames && !close_frames(log, frame - log.frames)) {
                             out_of_memory = true;
                         }
                         write_register(log, register_number, value);
                         last_write_frame = frame;
                         any_write = true;
                     });
    if (ran != tune_status::ok) {
        return ran;
    }
    if (out_of_memory) {
        return tune_status::out_of_memory;
    }
    // Enough frames to cover the waits, and at least up to the last write.
    const auto covered = static_cast<std::uint64_t>(
        (wide{end_sample} * rate + samples_per_second - 1) / samples_per_second);
    const std::uint64_t frames = std::max(covered, any_write ? last_write_frame + 1 : 0);
    if (frames > log.frames && !close_frames(log, frames - log.frames)) {
        return tune_status::out_of_memory;
    }
    finish_frames(log);
    if (h.loop_at != 0) {
        tune.loop_frame =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(frame_of(loop_sample), UINT32_MAX));
    }
    return tune_status::ok;
}

} // namespace

bool is_vgm_file(std::span<const std::uint8_t> file) {
    return file.size() >= vgm_magic.size() &&
           std::equal(vgm_magic.begin(), vgm_magic.end(), file.begin());
}

tune_status read_vgm_file(std::span<const std::uint8_t> file, tune& tune, tune_details& details,
                          std::uint32_t rate_hz) {
    tune = ::tune{};
    tune.format = tune_format::vgm;
    vgm_header h;
    chip_read chip;
    if (const tune_status read = read_header(file, h); read != tune_status::ok) {
        return read;
    }
    if (const tune_status chosen = choose_chip(file, h, tune, chip); chosen != tune_status::ok) {
        return chosen;
    }
    // The rate: the one asked for; else the header's; else the one that the bursts of writes
    // keep; else 50 Hz.
    std::uint32_t rate = rate_hz != 0 ? rate_hz : h.rate;
    if (rate == 0) {
        if (const tune_status scanned = rate_of_writes(file, h, chip, details, rate);
            scanned != tune_status::ok) {
            return scanned;
        }
        tune.rate_from_writes = rate != 0;
        tune.rate_assumed = rate == 0;
        rate = rate != 0 ? rate : assumed_rate_hz;
    }
    tune.rate_hz = rate;
    if (const tune_status taken = take_frames(file, h, chip, rate, tune, details);
        taken != tune_status::ok) {
        return taken;
    }
    read_gd3(file, h.gd3_at, tune);
    return tune_status::ok;
}
