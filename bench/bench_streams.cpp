// The benchmarks' packed dumps, written code by code or by the writer.
#include "bench_streams.hpp"

#include <algorithm>
#include <array>
#include <random>

#include "demo_tune.hpp"
#include "packed_dump.hpp"
#include "packed_dump_writer.hpp"
#include "row_coding.hpp"

using namespace regthaw_core;

namespace {

// Shifting the 64-bit draw right by 64 less the register's width keeps its top bits, so the value
// always fits the field written: for a width of 4, the shift is 60 and the value 0 to 15.
void put_literal(bit_writer& w, std::size_t r, std::mt19937_64& random) {
    put_bits(w, literal_code, 2);
    put_bits(w, static_cast<std::uint32_t>(random() >> (64 - register_widths[r])),
             register_widths[r]);
}

void put_copy(bit_writer& w, std::size_t distance, std::size_t count) {
    put_code(w, copy_rows_back(distance, count), 0);
}

// A stream written code by code: each block of each register is given to section.
template <class Section>
std::vector<std::uint8_t> coded_stream(std::uint16_t frame_count, Section section) {
    // The buffer starts at the limit for this frame count because the writer fills it in place;
    // the bytes that flush_bits reports as used are kept at the end.
    std::vector<std::uint8_t> bytes(packed_dump_size_limit(frame_count));
    bit_writer w{bytes};
    put_frame_count(w, frame_count);
    // Blocks are the outer loop and registers the inner one, an order that short_mix's section
    // counter relies on. A last block of fewer than block_rows frames still gets a whole section,
    // since section is not told the frame count.
    for (std::size_t base = 0; base < frame_count; base += block_rows) {
        for (std::size_t r = 0; r < register_count; ++r) {
            section(w, r);
        }
    }
    bytes.resize(flush_bits(w));
    return bytes;
}

// The planes only point into frames, so each register there needs at least frame_count values.
std::vector<std::uint8_t> written(const register_frames& frames, std::uint16_t frame_count) {
    const_register_planes planes;
    for (std::size_t r = 0; r < register_count; ++r) {
        planes.rows[r] = frames[r].data();
    }
    planes.room = frame_count;
    std::vector<std::uint8_t> out(packed_dump_encode_bound(frame_count));
    std::size_t size = 0;
    write_packed_dump(planes, frame_count, out, size);
    out.resize(size);
    return out;
}

} // namespace

std::string_view name_of(stream_kind kind) {
    switch (kind) {
    case stream_kind::all_literal:
        return "all-literal";
    case stream_kind::random_mix:
        return "random-mix";
    case stream_kind::short_mix:
        return "short-mix";
    case stream_kind::music:
        return "music";
    case stream_kind::unchanged_heavy:
        return "unchanged-heavy";
    case stream_kind::overlap_heavy:
        return "overlap-heavy";
    }
    return "";
}

// Searches all_stream_kinds through name_of, so a new kind is found only once it is in that list
// and has its name in the switch.
std::optional<stream_kind> stream_kind_named(std::string_view name) {
    for (const stream_kind kind : all_stream_kinds) {
        if (name_of(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

// Every draw comes from one generator seeded here and is reduced by shifts and remainders, so a
// seed gives the same draws again; adding or moving a draw changes all that follow. The music kind
// does not use the seed.
std::vector<std::uint8_t> make_bench_stream(stream_kind kind, std::uint16_t frame_count,
                                            std::uint64_t seed) {
    std::mt19937_64 random(seed);
    switch (kind) {
    case stream_kind::all_literal:
        return coded_stream(frame_count, [&](bit_writer& w, std::size_t r) {
            put_bits(w, row_codes_bit, 1);
            for (std::size_t row = 0; row < block_rows; ++row) {
                put_literal(w, r, random);
            }
        });
    case stream_kind::random_mix:
        return coded_stream(frame_count, [&](bit_writer& w, std::size_t r) {
            if (random() % 8 == 0) {
                put_bits(w, unchanged_block_bit, 1);
                return;
            }
            put_bits(w, row_codes_bit, 1);
            // Each code moves row on by the rows it stands for. A copy near the end may carry row
            // past block_rows, which simply ends the section.
            for (std::size_t row = 0; row < block_rows;) {
                switch (random() % 3) {
                case 0:
                    put_bits(w, repeat_code, 1);
                    row += 1;
                    break;
                case 1:
                    put_literal(w, r, random);
                    row += 1;
                    break;
                default: {
                    // Drawn in its own statement: two draws among one call's arguments would have
                    // no fixed order, and the stream could differ between compilers.
                    const std::size_t count = 1 + random() % 128;
                    put_copy(w, 1 + random() % copy_reach, count);
                    row += count;
                }
                }
            }
        });
    case stream_kind::short_mix: {
        // Sections 30% unchanged; rows 40% repeats, 35% literals and 25% copies, whose
        // count is 1, 2, 3, 1 to 16 or 1 to 128 with equal chance, from any distance that
        // stays within the recording.
        std::size_t base = 0;
        std::size_t sections = 0;
        return coded_stream(frame_count, [&](bit_writer& w, std::size_t r) {
            // Whole-number division turns the count of sections into the block's first row: with
            // 14 registers, sections 0 to 13 give 0 and section 14 gives block_rows.
            base = sections++ / register_count * block_rows;
            if (random() % 10 < 3) {
                put_bits(w, unchanged_block_bit, 1);
                return;
            }
            put_bits(w, row_codes_bit, 1);
            for (std::size_t row = 0; row < block_rows;) {
                const auto roll = random() % 100;
                if (roll < 40) {
                    put_bits(w, repeat_code, 1);
                    row += 1;
                } else if (roll < 75 || base + row == 0) {
                    put_literal(w, r, random);
                    row += 1;
                } else {
                    // The first three entries are counts themselves, the last two upper bounds:
                    // pick 1 gives 2, pick 3 gives 1 to 16.
                    constexpr std::array<std::size_t, 5> longest = {1, 2, 3, 16, 128};
                    const std::size_t pick = random() % longest.size();
                    const std::size_t count =
                        pick < 3 ? longest[pick] : 1 + random() % longest[pick];
                    // Never 0 here, as the recording's first row always takes a repeat or a
                    // literal; otherwise the remainder below would divide by 0. At base 0 and row
                    // 5, the distance is at most 5.
                    const std::size_t reach = std::min(copy_reach, base + row);
                    put_copy(w, 1 + random() % reach, count);
                    row += count;
                }
            }
        });
    }
    case stream_kind::music:
        return written(compose_demo_tune(frame_count), frame_count);
    case stream_kind::unchanged_heavy: {
        register_frames frames;
        for (std::size_t r = 0; r < register_count; ++r) {
            frames[r].resize(frame_count);
            std::uint8_t value = 0;
            for (auto& v : frames[r]) {
                // A register holds its value for about 700 frames on average, which leaves long
                // unchanged stretches for the writer to pack.
                if (random() % 700 == 0) {
                    value = static_cast<std::uint8_t>(random() >> (64 - register_widths[r]));
                }
                v = value;
            }
        }
        return written(frames, frame_count);
    }
    case stream_kind::overlap_heavy:
        return coded_stream(frame_count, [&](bit_writer& w, std::size_t r) {
            put_bits(w, row_codes_bit, 1);
            for (std::size_t row = 0; row < block_rows;) {
                if (random() % 4 == 0) {
                    put_literal(w, r, random);
                    row += 1;
                    continue;
                }
                // Counts run from 16 to 128 and distances from 1 to 8, so each copy reads rows
                // that it has itself produced: distance 3 with count 16 repeats the last three
                // rows over and over.
                const std::size_t count = 16 + random() % 113;
                put_copy(w, 1 + random() % 8, count);
                row += count;
            }
        });
    }
    return {};
}
