// Decoding a dump every way that the library can, and holding each against the plain model.
#include "decoders.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>

#include "frame_rows.hpp"
#include "packed_dump.hpp"
#include "plain_model.hpp"
#include "register_planes.hpp"

using namespace regthaw_core;

namespace {

// Fills the planes before the stream starts, so that a frame no block covered shows as 0xEE and
// not as a 0 that a tune could well hold.
constexpr std::uint8_t not_handed_out = 0xEE;

using bytes = std::vector<std::uint8_t>;

// The first of frames 0 to count - 1 of register r in rows that is not what the model
// decoded there (where it decoded it, unless every_row_written says it decoded them all);
// count when none.
std::size_t first_row_off_the_model(const plain_decoding& plain, std::size_t r,
                                    const std::uint8_t* rows, std::size_t count,
                                    bool every_row_written) {
    // The model leaves unwritten_row where it decoded nothing, and such a row says nothing about
    // the decoder. With every_row_written even that value is compared like any other.
    for (std::size_t f = 0; f < count; ++f) {
        const std::uint8_t expected = plain.planes[r][f];
        if (expected == unwritten_row && !every_row_written) {
            continue;
        }
        if (rows[f] != expected) {
            return f;
        }
    }
    // Callers take any result below count as a difference, so a count of 0 reads as no difference.
    return count;
}

} // namespace

// Each round offers the bytes from out.consumed on and moves forward by what the decoder took, so
// bytes it left are offered again. The stream is not reset here: the caller passes one that is
// ready to begin a dump.
streamed_frames stream_dump(regthaw_stream* stream, const std::uint8_t* dump, std::size_t size,
                            std::size_t chunk) {
    streamed_frames out;
    unsigned frame_count = 0;
    // If the header cannot be read, frame_count stays 0 and planes stays empty. The order check
    // below then refuses any block, so nothing is copied into the empty vector.
    if (regthaw_frame_count(dump, size, &frame_count) == REGTHAW_OK) {
        out.frame_count = frame_count;
    }
    out.planes.assign(REGTHAW_REGISTER_COUNT * out.frame_count, not_handed_out);
    std::size_t next_first = 0;
    for (;;) {
        // With size 10 and chunk 7 the first piece is 7 bytes. If all are taken the next is min(7,
        // 3) = 3; if only 5 are taken, it is the 5 bytes from offset 5.
        const std::size_t piece =
            chunk == 0 ? size - out.consumed : std::min(chunk, size - out.consumed);
        // Stays true once everything is taken and the piece is empty, so the decoder can still
        // hand out blocks after its last byte.
        const bool ends = out.consumed + piece == size;
        const std::uint8_t* rows[REGTHAW_REGISTER_COUNT];
        unsigned first = 0;
        unsigned frames = 0;
        std::size_t consumed = 0;
        out.status = regthaw_stream_decode(stream, dump + out.consumed, piece, ends ? 1 : 0,
                                           &consumed, rows, &first, &frames);
        // Added before the status is looked at, so the bytes taken by a call that ends or fails
        // count too.
        out.consumed += consumed;
        if (out.status == REGTHAW_BLOCK) {
            // Checked before the copy, because first and frames decide where memcpy writes. A
            // block out of place ends the loop with the status still REGTHAW_BLOCK.
            out.in_order = out.in_order && first == next_first && frames >= 1 &&
                           frames <= REGTHAW_BLOCK_FRAMES && first + frames <= out.frame_count;
            if (!out.in_order) {
                break;
            }
            for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
                std::memcpy(out.planes.data() + r * out.frame_count + first, rows[r], frames);
            }
            out.frames_whole = first + frames;
            // Moves on by a full block even after a shorter one, so only the last block can be
            // short without leaving rows of not_handed_out behind it.
            next_first += REGTHAW_BLOCK_FRAMES;
        } else if (out.status != REGTHAW_NEED_INPUT) {
            break;
        } else if (ends && consumed == piece) {
            // Without this the loop would go on offering an empty last piece for ever.
            out.status = REGTHAW_ERROR_INVALID_ARGUMENT; // asked for input after the end
            break;
        }
    }
    // After an error the same stream is offered the whole dump from its start, and must refuse it
    // with REGTHAW_ERROR_NEEDS_RESET. The count goes to ignored, so out.consumed still tells where
    // the error came.
    if (out.status < 0) {
        std::size_t ignored = 0;
        const std::uint8_t* rows[REGTHAW_REGISTER_COUNT];
        unsigned first = 0;
        unsigned frames = 0;
        out.stays_failed = regthaw_stream_decode(stream, dump, size, 1, &ignored, rows, &first,
                                                 &frames) == REGTHAW_ERROR_NEEDS_RESET;
    }
    return out;
}

streamed_frames stream_dump(const std::uint8_t* dump, std::size_t size, std::size_t chunk) {
    const std::unique_ptr<regthaw_stream, void (*)(regthaw_stream*)> stream(regthaw_stream_new(),
                                                                            regthaw_stream_free);
    // Reported as a status, so that a caller comparing statuses sees it like any other failure.
    if (!stream) {
        streamed_frames failed;
        failed.status = REGTHAW_ERROR_OUT_OF_MEMORY;
        return failed;
    }
    return stream_dump(stream.get(), dump, size, chunk);
}

std::string differences_from_the_plain_model(const bytes& file) {
    const plain_decoding plain = decode_plainly(file);
    const std::size_t n = plain.frame_count;
    const int expected_status = plain.truncated ? REGTHAW_ERROR_TRUNCATED : REGTHAW_OK;
    std::string differences;
    const auto differs = [&](const std::string& what) { differences += what + "; "; };

    // Inside, into planes of exactly the frames and into planes with spare rows.
    for (const std::size_t spare : {std::size_t{0}, std::size_t{REGTHAW_BLOCK_FRAMES}}) {
        // Each plane of exactly the frames is followed by rows that must stay unwritten.
        const std::size_t room = n + spare;
        const std::size_t stride = n + REGTHAW_BLOCK_FRAMES;
        bytes storage(REGTHAW_REGISTER_COUNT * stride, unwritten_row);
        register_planes planes = planes_in(storage.data(), stride);
        planes.room = room;
        std::size_t whole = 0;
        const decode_status status = decode_packed_dump(file, planes, whole);
        const std::string name =
            spare == 0 ? "decode_packed_dump" : "decode_packed_dump, spare rows";
        if ((status == decode_status::source_truncated) != plain.truncated ||
            (status != decode_status::ok && status != decode_status::source_truncated)) {
            differs(name + ": another status");
        }
        if (whole > n || (!plain.truncated && whole != n)) {
            differs(name + ": another count of whole frames");
        }
        // Into planes of exactly the frames, a block's rows that a copy runs on into past its
        // end are kept only once the next block is decoded there: where the dump is cut,
        // the whole frames are compared.
        const std::size_t compared = spare == 0 && plain.truncated ? whole : n;
        for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
            if (const std::size_t f =
                    first_row_off_the_model(plain, r, planes.rows[r], compared, false);
                f < compared) {
                differs(name + ": register " + std::to_string(r) + ", frame " + std::to_string(f));
            }
            const auto past_room = storage.begin() + static_cast<std::ptrdiff_t>(r * stride + room);
            if (!std::all_of(past_room, past_room + static_cast<std::ptrdiff_t>(stride - room),
                             [](std::uint8_t v) { return v == unwritten_row; })) {
                differs(name + ": a row past the room written");
            }
        }
    }

    // Frame after frame, every way of turning that runs here, into frames of exactly the
    // dump's and into frames with the 2 bytes to spare that let the last 16 go straight:
    // the bytes after them stay unwritten.
    // The library's regthaw_decode_frames among them, whose statuses are regthaw_decode's.
    using frames_decoder = std::function<decode_status(std::span<std::uint8_t>, std::size_t&)>;
    std::vector<std::pair<std::string, frames_decoder>> frames_decoders;
    for (const frame_turn kind : {frame_turn::widest, frame_turn::plain, frame_turn::sse2,
                                  frame_turn::avx2, frame_turn::avx512}) {
        if (frame_turn_runs_here(kind)) {
            frames_decoders.emplace_back(
                "decode_packed_dump_frames, turn " + std::to_string(static_cast<int>(kind)),
                [&file, kind](std::span<std::uint8_t> frames, std::size_t& whole) {
                    return decode_packed_dump_frames(file, frames, whole, kind);
                });
        }
    }
    frames_decoders.emplace_back("regthaw_decode_frames", [&file](std::span<std::uint8_t> frames,
                                                                  std::size_t& whole) {
        const int status =
            regthaw_decode_frames(file.data(), file.size(), frames.data(), frames.size(), &whole);
        return status == REGTHAW_OK                ? decode_status::ok
               : status == REGTHAW_ERROR_TRUNCATED ? decode_status::source_truncated
                                                   : decode_status::planes_too_small;
    });
    for (const auto& [decoder_name, decode_frames] : frames_decoders) {
        for (const std::size_t spare : {std::size_t{0}, std::size_t{2}}) {
            const std::size_t room = REGTHAW_REGISTER_COUNT * n + spare;
            bytes storage(room + 64, unwritten_row);
            std::size_t whole = 0;
            const decode_status status = decode_frames(std::span(storage).first(room), whole);
            const std::string name = decoder_name + ", " + std::to_string(spare) + " to spare";
            if ((status == decode_status::source_truncated) != plain.truncated ||
                (status != decode_status::ok && status != decode_status::source_truncated) ||
                whole > n || (!plain.truncated && whole != n)) {
                differs(name + ": another status or count of whole frames");
            }
            for (std::size_t f = 0; f < whole; ++f) {
                for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
                    if (storage[f * REGTHAW_REGISTER_COUNT + r] != plain.planes[r][f]) {
                        differs(name + ": register " + std::to_string(r) + ", frame " +
                                std::to_string(f));
                        f = whole;
                        break;
                    }
                }
            }
            if (!std::all_of(storage.begin() + static_cast<std::ptrdiff_t>(room), storage.end(),
                             [](std::uint8_t v) { return v == unwritten_row; })) {
                differs(name + ": a byte past the frames written");
            }
        }
    }

    // Where the bits go: every section of the blocks read whole, as the model read it.
    {
        std::vector<std::uint32_t> lengths(regthaw_section_bits_bound(static_cast<unsigned>(n)),
                                           0xEEEEEEEE);
        std::size_t measured = 0;
        const int status = regthaw_section_bits(file.data(), file.size(), lengths.data(),
                                                lengths.size(), &measured);
        const std::size_t whole_blocks =
            plain.truncated ? plain.section_bits.size() / REGTHAW_REGISTER_COUNT
                            : (n + REGTHAW_BLOCK_FRAMES - 1) / REGTHAW_BLOCK_FRAMES;
        if (status != expected_status || measured != whole_blocks) {
            differs("regthaw_section_bits: " + std::string(regthaw_status_name(status)) +
                    " after " + std::to_string(measured) + " blocks");
        }
        for (std::size_t k = 0; k < lengths.size(); ++k) {
            const std::size_t expected =
                k < REGTHAW_REGISTER_COUNT * whole_blocks ? plain.section_bits[k] : 0;
            if (lengths[k] != expected) {
                differs("regthaw_section_bits: block " +
                        std::to_string(k / REGTHAW_REGISTER_COUNT) + ", register " +
                        std::to_string(k % REGTHAW_REGISTER_COUNT));
                break;
            }
        }
    }

    // Through the C interface, whole, into planes of exactly the frames followed by a guard
    // of bytes that must stay unwritten.
    constexpr std::size_t guard_bytes = 64;
    bytes planes(REGTHAW_REGISTER_COUNT * n + guard_bytes, unwritten_row);
    std::size_t whole = 0;
    const int status =
        regthaw_decode(file.data(), file.size(), planes.data(), REGTHAW_REGISTER_COUNT * n, &whole);
    if (status != expected_status) {
        differs("regthaw_decode: " + std::string(regthaw_status_name(status)));
    }
    if (!std::all_of(planes.end() - guard_bytes, planes.end(),
                     [](std::uint8_t v) { return v == unwritten_row; })) {
        differs("regthaw_decode: a byte past the planes written");
    }
    for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
        if (const std::size_t f =
                first_row_off_the_model(plain, r, planes.data() + r * n, whole, true);
            f < whole) {
            differs("regthaw_decode: register " + std::to_string(r) + ", frame " +
                    std::to_string(f));
        }
    }

    // Streamed, in small pieces and whole: the same whole frames.
    for (const std::size_t chunk : std::array<std::size_t, 3>{1, 7, 0}) {
        const streamed_frames streamed = stream_dump(file.data(), file.size(), chunk);
        const std::string name = "streamed in pieces of " + std::to_string(chunk);
        if (streamed.status != (expected_status == REGTHAW_OK ? REGTHAW_END : expected_status) ||
            !streamed.in_order || !streamed.stays_failed || streamed.frames_whole != whole) {
            differs(name + ": " + regthaw_status_name(streamed.status) + " after " +
                    std::to_string(streamed.frames_whole) + " frames");
            continue;
        }
        for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
            if (const std::size_t f =
                    first_row_off_the_model(plain, r, streamed.planes.data() + r * n, whole, true);
                f < whole) {
                differs(name + ": register " + std::to_string(r) + ", frame " + std::to_string(f));
            }
        }
    }
    return differences;
}
