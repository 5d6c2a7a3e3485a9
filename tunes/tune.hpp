// A tune as every reader gives it: the chip's registers frame by frame, how fast and on what
// clock they play, where the tune loops, its text, and what the file held that frames of 14
// registers cannot, counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The kinds of file that the readers take.
enum class tune_format { ym2, ym3, ym3b, ym5, ym6, vtx, psg, vgm };

// Frames hold up to 16 registers: the chip's 14, and the two that drive YM5! and YM6!
// effects (or the chip's I/O ports, whose writes logs count instead).
inline constexpr std::size_t tune_register_count = 16;
inline constexpr std::size_t chip_register_count = 14;

// Register 13 (the envelope shape) in a frame that did not write it: a write restarts the
// envelope, even of the same shape.
inline constexpr std::size_t envelope_shape_register = 13;
inline constexpr std::uint8_t no_envelope_write = 0xFF;

// The frame rate that a file's rate of 0 Hz, which no format forbids, is taken for: the usual.
inline constexpr std::uint32_t rate_of_zero_hz = 50;

// A piece of the tune's text: what it is ("title", "author", ...) and what it says.
struct tune_text {
    std::string field;
    std::string value;
};

// What the file holds that frames cannot, counted where a reader leaves it out.
struct tune_losses {
    std::uint64_t second_chip_writes = 0; // writes to a second chip of the family
    std::uint64_t other_chip_writes = 0;  // writes to other chips or devices
    std::uint64_t collapsed_writes = 0;   // writes that a later one in the same frame replaced
    std::uint64_t port_writes = 0;        // writes to registers 14 and 15, the I/O ports
    std::uint64_t data_blocks = 0;        // blocks of samples or other data
    std::uint64_t data_block_bytes = 0;
};

struct tune {
    tune_format format = tune_format::ym3;
    // As the file counts them: a log may count more than are kept in registers.
    std::uint64_t frame_count = 0;
    // Register r in frame f is registers[r][f]; registers 14 and 15 are empty but in YM5!
    // and YM6!.
    std::array<std::vector<std::uint8_t>, tune_register_count> registers;
    std::uint32_t loop_frame = 0;
    std::uint32_t clock_hz = 2'000'000; // what YM players assume: an Atari ST's chip
    std::uint32_t rate_hz = 50;         // frames a second
    bool rate_from_writes = false;      // the rate was found in the gaps between writes
    bool rate_assumed = false;          // the file gives no rate, and its writes keep none
    bool rate_was_zero = false;         // the file's rate is 0 Hz, taken as 50
    std::string chip;                   // the chip that the file names, where it does
    std::vector<tune_text> text;        // what the file says of the tune, in its order
    std::uint16_t digidrum_count = 0;   // YM5!, YM6!: samples
    std::uint64_t digidrum_bytes = 0;
    tune_losses losses;
};

// The kind of file as its own first bytes name it ("YM3!", "YM3b") or as it is known ("VTX",
// "PSG", "VGM").
const char* tune_format_name(tune_format format);

// Makes tune hold register_count registers of frame_count frames, all 0. Returns false when
// memory runs out.
bool allocate_frames(tune& tune, std::size_t register_count, std::uint64_t frame_count);
