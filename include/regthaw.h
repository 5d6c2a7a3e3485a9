/* libregthaw: packed register dumps, the 14 one-byte registers of an AY-3-8910 or YM2149
 * sound chip recorded frame by frame and bit-packed in blocks of 128 frames.
 *
 * A packed register dump is a two-byte frame count N, low byte first, then a bit stream
 * that codes the frames block by block, each block register by register, 0 to 13. Decoded,
 * it is 14 planes of N bytes: register 0 in every frame, then register 1, and so on to
 * register 13, which is exactly the body of a raw YM2 file after its "YM2!".
 *
 * Every name starts with regthaw_ or REGTHAW_. The library allocates nothing while it
 * decodes and writes only the memory that it is given; it holds no global state, so any
 * number of threads may use it on their own buffers. Valid C (C99 on) and C++. */
#ifndef REGTHAW_H
#define REGTHAW_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define REGTHAW_API __attribute__((visibility("default")))
#else
#define REGTHAW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header; regthaw_version_number() gives the library's. */
#define REGTHAW_VERSION_MAJOR 1
#define REGTHAW_VERSION_MINOR 4
#define REGTHAW_VERSION_PATCH 0
#define REGTHAW_VERSION_NUMBER                                                                     \
    (REGTHAW_VERSION_MAJOR * 10000 + REGTHAW_VERSION_MINOR * 100 + REGTHAW_VERSION_PATCH)
#define REGTHAW_VERSION_STRING "1.4.0"

/* The library's version at run time: major * 10000 + minor * 100 + patch, and as text. */
REGTHAW_API unsigned regthaw_version_number(void);
REGTHAW_API const char* regthaw_version_string(void);

/* What a call returns: REGTHAW_OK, or an error, always negative. A value keeps its
 * meaning in every version, and no value is ever given another. */
#define REGTHAW_OK 0
#define REGTHAW_ERROR_TOO_SHORT (-1)        /* fewer bytes than the two of the header */
#define REGTHAW_ERROR_TRUNCATED (-2)        /* the stream ends before its last frame */
#define REGTHAW_ERROR_BUFFER_TOO_SMALL (-3) /* the caller's memory cannot hold the result */
#define REGTHAW_ERROR_VALUE_TOO_WIDE (-4)   /* a value has more bits than its register */
#define REGTHAW_ERROR_OUT_OF_MEMORY (-5)    /* the encoder could not get its working memory */
#define REGTHAW_ERROR_INVALID_ARGUMENT (-6) /* a null pointer, or a count out of range */
#define REGTHAW_ERROR_NEEDS_RESET (-7)      /* a streaming decoder failed before: reset it */

/* The name of a status, such as "REGTHAW_ERROR_TRUNCATED", or of what regthaw_stream_decode
 * returns ("REGTHAW_BLOCK", "REGTHAW_END"; REGTHAW_NEED_INPUT is 0, named "REGTHAW_OK");
 * "unknown" for any other value. */
REGTHAW_API const char* regthaw_status_name(int status);

/* The format's fixed numbers. */
#define REGTHAW_REGISTER_COUNT 14 /* registers 0 to 13, in this order everywhere */
#define REGTHAW_BLOCK_FRAMES 128  /* frames coded together, register by register */
#define REGTHAW_HEADER_BYTES 2    /* the frame count, low byte first */
#define REGTHAW_MAX_FRAMES 65535  /* the most frames a dump can hold */

/* The bits of a literal value of register register_index (0 to 13): 4 for registers 1, 3
 * and 5, 5 for 6, 8, 9 and 10, 8 for the others; 0 past register 13. A register's values
 * never have more bits. */
REGTHAW_API unsigned regthaw_register_width(unsigned register_index);

/* Reads the frame count from the first bytes of a dump into *frame_count. Returns
 * REGTHAW_OK, REGTHAW_ERROR_TOO_SHORT when size is less than REGTHAW_HEADER_BYTES, or
 * REGTHAW_ERROR_INVALID_ARGUMENT when frame_count is null, or dump is null and size is not
 * 0. */
REGTHAW_API int regthaw_frame_count(const uint8_t* dump, size_t size, unsigned* frame_count);

/* The most bytes that a dump of frame_count frames can need, its header included: the
 * decoder never reads further, so any bytes past these may be left out. 1,835,906 for
 * 65535 frames. */
REGTHAW_API size_t regthaw_decode_bound(unsigned frame_count);

/* Decodes the whole dump of size bytes into planes, which holds planes_size bytes: at least
 * REGTHAW_REGISTER_COUNT * N, where N is the dump's frame count; plane r is planes[r * N]
 * to planes[r * N + N - 1]. The planes and the dump must not overlap. Nothing past those
 * 14 * N bytes is written, and nothing is allocated; no byte past the first
 * regthaw_decode_bound(N) of the dump is read, whatever size says. *frames_decoded (if not
 * null) tells how many leading frames have all 14 registers decoded: N on success, 0 on
 * every error but REGTHAW_ERROR_TRUNCATED. Returns REGTHAW_OK, REGTHAW_ERROR_TOO_SHORT,
 * REGTHAW_ERROR_BUFFER_TOO_SMALL (nothing decoded), REGTHAW_ERROR_TRUNCATED (the frames
 * before *frames_decoded are decoded, the others undefined) or
 * REGTHAW_ERROR_INVALID_ARGUMENT (dump null with a size, planes null with frames to
 * decode). Bytes past the codes' last bit are ignored. */
REGTHAW_API int regthaw_decode(const uint8_t* dump, size_t size, uint8_t* planes,
                               size_t planes_size, size_t* frames_decoded);

/* Decodes the whole dump as regthaw_decode does, but frame after frame, as a player writes
 * the chip and as arrays of frames lie: frame f's 14 register values are frames[14 * f] to
 * frames[14 * f + 13]. frames holds frames_size bytes: at least REGTHAW_REGISTER_COUNT * N,
 * where N is the dump's frame count; nothing past those 14 * N bytes is written, and nothing
 * is allocated. It reads what regthaw_decode reads and returns what it returns, with
 * *frames_decoded (if not null) as it sets it: on REGTHAW_ERROR_TRUNCATED the leading
 * frames before *frames_decoded are decoded whole, the others undefined. The frames and the
 * dump must not overlap. Since 1.4.0. */
REGTHAW_API int regthaw_decode_frames(const uint8_t* dump, size_t size, uint8_t* frames,
                                      size_t frames_size, size_t* frames_decoded);

/* The entries that regthaw_section_bits fills for a dump of frame_count frames (up to
 * 65535): 14 for each block of 128 frames. 7,168 for 65535 frames. */
REGTHAW_API size_t regthaw_section_bits_bound(unsigned frame_count);

/* Where a dump's bits go: section_bits[14 * b + r] gets the bits of register r's section of
 * block b (its first bit and its row codes), for every block of the dump; the header takes
 * 16 bits more, and the last byte's bits past the codes are padding. section_bits holds
 * section_bits_count entries: at least regthaw_section_bits_bound(N), where N is the dump's
 * frame count; none past those is written. It reads what regthaw_decode reads, allocates
 * nothing, and decodes nothing to the caller. *blocks_measured (if not null) tells how many
 * leading blocks were measured: all of them on success, 0 on every error but
 * REGTHAW_ERROR_TRUNCATED, after which the entries of the later blocks are 0. Returns
 * REGTHAW_OK, REGTHAW_ERROR_TOO_SHORT, REGTHAW_ERROR_BUFFER_TOO_SMALL (nothing written),
 * REGTHAW_ERROR_TRUNCATED or REGTHAW_ERROR_INVALID_ARGUMENT (dump null with a size,
 * section_bits null with blocks to measure). Since 1.3.0. */
REGTHAW_API int regthaw_section_bits(const uint8_t* dump, size_t size, uint32_t* section_bits,
                                     size_t section_bits_count, size_t* blocks_measured);

/* The most bytes that regthaw_encode can write for frame_count frames (up to 65535). */
REGTHAW_API size_t regthaw_encode_bound(unsigned frame_count);

/* Encodes frame_count frames (up to 65535) in the fewest bits that the format allows: no
 * dump of the same frames is shorter. Frame f of register r is registers[r][f]; each value
 * must fit its register's width. The dump, header included, goes into out (capacity
 * bytes), which must not overlap the frames; *written (if not null) gets its size, 0 on an
 * error. Returns REGTHAW_OK,
 * REGTHAW_ERROR_VALUE_TOO_WIDE, REGTHAW_ERROR_BUFFER_TOO_SMALL (nothing written: a capacity
 * of regthaw_encode_bound(frame_count) always suffices), REGTHAW_ERROR_OUT_OF_MEMORY or
 * REGTHAW_ERROR_INVALID_ARGUMENT (registers null, a register null with frames to encode,
 * out null with a capacity, or more than 65535 frames). The encoder allocates its working memory
 * and frees it before it returns. */
REGTHAW_API int regthaw_encode(const uint8_t* const registers[REGTHAW_REGISTER_COUNT],
                               unsigned frame_count, uint8_t* out, size_t capacity,
                               size_t* written);

/* Streaming decoding, a block of 128 frames at a time, from input given in pieces of any
 * size, from one byte up: for players that decode while they play. The decoder's state
 * has a fixed size, whatever the frame count (a copy reaches back into the block before
 * and never further), of at most REGTHAW_STREAM_STATE_MAX_BYTES. On every input, garbage
 * and cut dumps included, it gives exactly the frames and the status of regthaw_decode. */
typedef struct regthaw_stream regthaw_stream;

#define REGTHAW_STREAM_STATE_MAX_BYTES 16384

/* What regthaw_stream_decode returns besides the errors. */
#define REGTHAW_NEED_INPUT 0 /* all input taken and no block ready yet: give more */
#define REGTHAW_BLOCK 1      /* a block is ready (the input may hold more) */
#define REGTHAW_END 2        /* every block of the dump has been handed out */

/* The bytes of a decoder's state, for a caller who keeps it in memory of its own. */
REGTHAW_API size_t regthaw_stream_state_size(void);

/* Starts a decoder in memory of size bytes, aligned for any type (as malloc gives it).
 * Returns it, or null when size is less than regthaw_stream_state_size(). Nothing needs
 * freeing: the memory is the caller's. */
REGTHAW_API regthaw_stream* regthaw_stream_init(void* memory, size_t size);

/* A decoder in memory of the library's, freed by regthaw_stream_free (which takes null);
 * null when memory runs out. */
REGTHAW_API regthaw_stream* regthaw_stream_new(void);
REGTHAW_API void regthaw_stream_free(regthaw_stream* stream);

/* Starts the decoder again, for a new dump. The only call that a decoder accepts after it
 * failed. */
REGTHAW_API void regthaw_stream_reset(regthaw_stream* stream);

/* Takes bytes of the dump from input (size bytes; *consumed tells how many were taken) and
 * decodes the next block once it holds the bytes that the block can need, or once
 * input_ends (nonzero) says that the dump ends with this input. Returns REGTHAW_BLOCK with
 * the block: registers[r] points at its frames of register r, *first_frame is its first
 * frame's number and *frames how many of its 128 rows are frames (fewer in the last block);
 * they stay valid until the next call. Returns REGTHAW_NEED_INPUT, REGTHAW_END, or
 * REGTHAW_ERROR_TOO_SHORT or REGTHAW_ERROR_TRUNCATED (the blocks handed out before are
 * the frames that regthaw_decode decodes whole), then REGTHAW_ERROR_NEEDS_RESET until a
 * reset; REGTHAW_ERROR_INVALID_ARGUMENT for a null pointer. Bytes past the most that the
 * dump's frame count can need are never taken. */
REGTHAW_API int regthaw_stream_decode(regthaw_stream* stream, const uint8_t* input, size_t size,
                                      int input_ends, size_t* consumed,
                                      const uint8_t* registers[REGTHAW_REGISTER_COUNT],
                                      unsigned* first_frame, unsigned* frames);

/* ---- The chip's sound, since 1.4.0: frames of registers in, float samples out, as the
 * chip plays them, band-limited and without DC. Frame k's registers take effect at chip tick
 * floor(k * clock_hz / (8 * frame_rate_hz)); sample n is the output at n / sample_rate_hz
 * seconds, over the whole tune with no drift. Register 13 at REGTHAW_NO_ENVELOPE_WRITE
 * (0xFF) leaves the envelope running; any other value restarts it. Rendering the same frames
 * gives the same bits whatever the sizes of the calls, on every machine. */
#define REGTHAW_NO_ENVELOPE_WRITE 0xFF

#define REGTHAW_CHIP_YM2149 0    /* 32 envelope steps and the YM's levels: the Atari ST's */
#define REGTHAW_CHIP_AY_3_8910 1 /* 16 envelope steps and the AY's levels */

#define REGTHAW_OUTPUT_MONO 0       /* one channel */
#define REGTHAW_OUTPUT_STEREO_ABC 1 /* left and right: voice A left, B centre, C right */
#define REGTHAW_OUTPUT_STEREO_ACB 2 /* A left, C centre, B right */
#define REGTHAW_OUTPUT_VOICES 3     /* three channels, each voice alone: A, B, C */

#define REGTHAW_SAMPLE_RATE_MIN 8000
#define REGTHAW_SAMPLE_RATE_MAX 192000
#define REGTHAW_SYNTH_QUEUE_FRAMES 16 /* frames written that may wait to be rendered */

typedef struct regthaw_synth regthaw_synth;

/* The bytes of a renderer's state, for a caller who keeps it in memory of its own. */
REGTHAW_API size_t regthaw_synth_state_size(void);

/* Starts a renderer in memory of size bytes, aligned for any type, for a chip of clock_hz
 * whose frames come frame_rate_hz a second, rendering sample_rate_hz samples a second
 * (REGTHAW_SAMPLE_RATE_MIN to _MAX) of chip (REGTHAW_CHIP_*) in output (REGTHAW_OUTPUT_*),
 * its chip at reset. Returns it, or null for a size below regthaw_synth_state_size() or a
 * setting out of range. Allocates nothing, now or later. */
REGTHAW_API regthaw_synth* regthaw_synth_init(void* memory, size_t size, uint32_t clock_hz,
                                              uint32_t frame_rate_hz, uint32_t sample_rate_hz,
                                              int chip, int output);

/* The same in memory of the library's, freed by regthaw_synth_free (which takes null); null
 * when memory runs out or a setting is out of range. */
REGTHAW_API regthaw_synth* regthaw_synth_new(uint32_t clock_hz, uint32_t frame_rate_hz,
                                             uint32_t sample_rate_hz, int chip, int output);
REGTHAW_API void regthaw_synth_free(regthaw_synth* synth);

/* The channels of each sample: 1, 2 or 3. */
REGTHAW_API unsigned regthaw_synth_channels(const regthaw_synth* synth);

/* Gives the next frame's 14 registers. Returns REGTHAW_OK; REGTHAW_ERROR_BUFFER_TOO_SMALL,
 * taking nothing, when REGTHAW_SYNTH_QUEUE_FRAMES frames wait (render first) or the frames
 * have ended; REGTHAW_ERROR_INVALID_ARGUMENT for a null pointer. */
REGTHAW_API int regthaw_synth_write(regthaw_synth* synth,
                                    const uint8_t registers[REGTHAW_REGISTER_COUNT]);

/* Says that no frame comes after those written: the last one plays its frame's time out,
 * and the tune then has regthaw_synth_tune_samples of them in all. */
REGTHAW_API void regthaw_synth_end(regthaw_synth* synth);

/* The samples that the frames written so far settle and that have not been rendered: a
 * sample's output is settled once the frames reach a little past its time. */
REGTHAW_API uint64_t regthaw_synth_available(const regthaw_synth* synth);

/* Renders up to sample_count samples into samples (sample_count * channels floats, the
 * channels of each sample together), as many as are available; returns how many. */
REGTHAW_API size_t regthaw_synth_render(regthaw_synth* synth, float* samples, size_t sample_count);

/* Mutes the voices of mask (bit 0 voice A, 1 B, 2 C) and unmutes the others: before the
 * first frame at once, else each voice fading out or in over about 10 ms from the
 * renderer's time on, with no click. */
REGTHAW_API void regthaw_synth_mute(regthaw_synth* synth, unsigned mask);

/* Frame frame's voice levels, A, B and C, 0 to 1 of the chip's loudest, as the chip plays
 * them (muted or not): each voice's peak and its RMS over the frame's ticks, for meters and
 * oscilloscopes. The levels of the last REGTHAW_SYNTH_LEVELS_KEPT frames that the chip has
 * played are kept: every frame whose samples have been rendered, and the few after. Returns
 * REGTHAW_OK, or REGTHAW_ERROR_INVALID_ARGUMENT for a null pointer or a frame not kept. */
#define REGTHAW_SYNTH_LEVELS_KEPT 32
REGTHAW_API int regthaw_synth_levels(const regthaw_synth* synth, uint64_t frame, float peak[3],
                                     float rms[3]);

/* Seeking: the bytes of the checkpoints of a tune of frame_count frames (one every
 * REGTHAW_CHECKPOINT_FRAMES frames), for memory of the caller's; 0 if no size_t holds them. */
#define REGTHAW_CHECKPOINT_FRAMES 128
REGTHAW_API size_t regthaw_synth_checkpoints_size(uint64_t frame_count);

/* Puts synth at frame frame of a tune, frames (frame_count frames of 14 registers): once the
 * frames from frame on are written, its samples are those that rendering the tune from its
 * start (with the voices muted now muted from the start) gives from frame's time on, sample
 * regthaw_synth_tune_samples(frame, ...) on, bit for bit. It renders on from the nearest
 * checkpoint before frame, and keeps the checkpoints it passes in checkpoints
 * (checkpoints_size bytes, at least regthaw_synth_checkpoints_size(frame_count), all 0 for
 * a new tune; checkpoints of other settings or mutes are made anew). Returns REGTHAW_OK,
 * REGTHAW_ERROR_BUFFER_TOO_SMALL, or REGTHAW_ERROR_INVALID_ARGUMENT (a null pointer, or a
 * frame past frame_count). */
REGTHAW_API int regthaw_synth_seek(regthaw_synth* synth, const uint8_t* frames, size_t frame_count,
                                   size_t frame, void* checkpoints, size_t checkpoints_size);

/* The samples of a tune of frame_count frames: as long as its frames. */
REGTHAW_API uint64_t regthaw_synth_tune_samples(uint64_t frame_count, uint32_t frame_rate_hz,
                                                uint32_t sample_rate_hz);

/* The chip itself, tick by tick: levels[3 * t + v] gets voice v's 5-bit output level (0 to
 * 31, the YM's scale; a fixed level l is 2l + 1; 0 where the mixer's gate is closed) during
 * tick first_tick + t of clock/8, for tick_count ticks, of the frame_count frames in frames
 * (14 registers each, frame after frame) played as regthaw_synth plays them; the last frame
 * runs on. Returns REGTHAW_OK or REGTHAW_ERROR_INVALID_ARGUMENT. */
REGTHAW_API int regthaw_chip_trace(const uint8_t* frames, size_t frame_count, uint32_t clock_hz,
                                   uint32_t frame_rate_hz, int chip, uint64_t first_tick,
                                   uint8_t* levels, size_t tick_count);

#ifdef __cplusplus
}
#endif

#endif /* REGTHAW_H */
