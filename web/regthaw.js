// regthaw.wasm for JavaScript: the library's calls on byte arrays, with the module's memory
// taken and given back in one place. What each call gives is what the native tools give.
// Used by the page (and its worker) and by the module's tests under node.

const REGISTERS = 14;
const MAX_FRAMES = 65535; // REGTHAW_MAX_FRAMES
const TRUNCATED = -2; // REGTHAW_ERROR_TRUNCATED
const OUT_OF_MEMORY = -5; // REGTHAW_ERROR_OUT_OF_MEMORY
const INVALID_ARGUMENT = -6; // REGTHAW_ERROR_INVALID_ARGUMENT
const YM2_MAGIC = [0x59, 0x4d, 0x32, 0x21]; // "YM2!"

// The module's regthaw_web_open: what it is asked (open_as), what it opened (opened_outcome)
// and the 32-bit fields of its result (opened_view), in their order.
const OPEN_TUNE = 0;
const OPEN_TUNE_OR_DUMP = 1;
const OUTCOME = { tune: 0, dump: 1, failed: 2 };
const OPENED = ["outcome", "libraryStatus", "frameCount", "clock", "rate", "loopFrame", "dump",
    "dumpSize", "frames", "planes", "sectionBits", "sectionBitsCount", "report", "reportSize"];

// A failure: the library's status (.status, named in .statusName) and the line that the
// tools print for it (.message); for a truncated dump, .frames holds the frames decoded whole
// before the cut.
export class RegthawError extends Error {
    constructor(status, name, line, frames = null) {
        super(line);
        this.name = "RegthawError";
        this.status = status;
        this.statusName = name;
        this.frames = frames;
    }
}

// ---- The module held: its compiled code and the instance that runs it, made afresh after a
// trap. Each function below takes this record.

// A WASI reactor: its constructors run once, before any call; it imports nothing.
function started(instance) {
    instance.exports._initialize();
    return instance.exports;
}

// The module's memory as bytes, made afresh at each use: it may have grown, which detaches
// the views made before.
const bytesOf = (held) => new Uint8Array(held.x.memory.buffer);
const wordAt = (held, at) => new DataView(held.x.memory.buffer).getUint32(at, true);
const bytesAt = (held, at, size) => bytesOf(held).slice(at, at + size);

// The text of the module's memory from at to its 0 byte.
function textAt(held, at) {
    const all = bytesOf(held);
    let end = at;
    while (all[end] !== 0) end++;
    return new TextDecoder().decode(all.subarray(at, end));
}

const statusName = (held, status) => textAt(held, held.x.regthaw_status_name(status));

// regthaw's line for a status of the library's decoder.
function thawLine(held, status) {
    const at = held.x.regthaw_web_thaw_message(status);
    if (at === 0) return "Out of memory.";
    const line = textAt(held, at).trimEnd();
    held.x.regthaw_web_free(at);
    return line;
}

function fail(held, status, frames = null) {
    throw new RegthawError(status, statusName(held, status), thawLine(held, status), frames);
}

// Runs a call of the module. Where memory ran out inside C++ code, the module stopped with a
// trap: that is the tools' out-of-memory failure, and the module starts afresh, its memory as
// new (at once, as the call that trapped is still being answered).
function guarded(held, call) {
    try {
        return call();
    } catch (error) {
        if (!(error instanceof WebAssembly.RuntimeError)) throw error;
        held.x = started(new WebAssembly.Instance(held.module, {}));
        held.scratch = 0; // of the module before
        held.scratchSize = 0;
        throw new RegthawError(OUT_OF_MEMORY, "REGTHAW_ERROR_OUT_OF_MEMORY", "Out of memory.");
    }
}

// Runs use(...addresses) with room for each size in the module's memory, freed after,
// whatever happens; a size may be a byte array, which is copied in.
function withRoom(held, sizes, use) {
    const taken = [];
    try {
        for (const size of sizes) {
            const bytes = typeof size === "number" ? null : size;
            const at = held.x.regthaw_web_alloc(bytes ? bytes.length : size);
            if (at === 0) fail(held, OUT_OF_MEMORY);
            taken.push(at);
            if (bytes) bytesOf(held).set(bytes, at);
        }
        return use(...taken);
    } finally {
        for (const at of taken) held.x.regthaw_web_free(at);
    }
}

// ---- The calls.

// The frame count in a dump's header.
function frameCount(held, dump) {
    return withRoom(held, [dump, 4], (at, count) => {
        const status = held.x.regthaw_frame_count(at, dump.length, count);
        if (status !== 0) fail(held, status);
        return wordAt(held, count);
    });
}

// The address of size bytes of the module's memory that stay the calls' own from call to
// call, made larger as a call needs: the room that decoding writes into, so that no call
// allocates 14 * N bytes anew.
function scratch(held, size) {
    if (held.scratchSize < size) {
        if (held.scratch !== 0) held.x.regthaw_web_free(held.scratch);
        held.scratch = held.x.regthaw_web_alloc(size);
        held.scratchSize = held.scratch === 0 ? 0 : size;
        if (held.scratch === 0) fail(held, OUT_OF_MEMORY);
    }
    return held.scratch;
}

// Decodes a whole dump with decode (the module's call of the library's form) into 14 * N
// bytes; throws RegthawError, a truncated dump's with the whole frames. The header's frame
// count is the format's first two bytes, low byte first; a dump shorter than them gets the
// library's own status, from its call.
// made(view) makes the result from a view of the decoded bytes in the module's memory: by
// default a copy of them.
function decodeWith(held, decode, dump, whole, made = (view) => view.slice()) {
    const n = dump.length >= 2 ? dump[0] | dump[1] << 8 : 0;
    return guarded(held, () => withRoom(held, [dump, 4], (at, decoded) => {
        const out = scratch(held, Math.max(1, REGISTERS * n));
        const status = held.x[decode](at, dump.length, out, REGISTERS * n, decoded);
        if (status !== 0 && status !== TRUNCATED) fail(held, status);
        const view = bytesOf(held).subarray(out, out + REGISTERS * n);
        if (status === TRUNCATED) fail(held, status, whole(view.slice(), n, wordAt(held, decoded)));
        return made(view);
    }));
}

// The frames, plane after plane, of the leading decoded frames of planes of n frames.
function leadingPlanes(planes, n, decoded) {
    const whole = new Uint8Array(REGISTERS * decoded);
    for (let r = 0; r < REGISTERS; r++) {
        whole.set(planes.subarray(r * n, r * n + decoded), r * decoded);
    }
    return whole;
}

// The raw YM2 file of planes: "YM2!" and the planes, copied once.
function ym2Of(planes) {
    const file = new Uint8Array(4 + planes.length);
    file.set(YM2_MAGIC);
    file.set(planes, 4);
    return file;
}

// The dump of frameCount frames given plane after plane (14 * frameCount bytes), in the
// fewest bits.
function encodePlanes(held, planes, count) {
    if (!Number.isInteger(count) || count < 0 || count > MAX_FRAMES ||
        !(planes instanceof Uint8Array) || planes.length !== REGISTERS * count) {
        throw new RegthawError(INVALID_ARGUMENT, "REGTHAW_ERROR_INVALID_ARGUMENT",
            `${REGISTERS * count} bytes of planes are needed for ${count} frames, of at most ` +
            `${MAX_FRAMES}`);
    }
    const capacity = held.x.regthaw_encode_bound(count);
    return guarded(held, () => withRoom(held, [planes, 4 * REGISTERS, capacity, 4],
        (at, rows, out, written) => {
            const pointers = new DataView(held.x.memory.buffer, rows, 4 * REGISTERS);
            for (let r = 0; r < REGISTERS; r++) {
                pointers.setUint32(4 * r, at + r * count, true);
            }
            const status = held.x.regthaw_encode(rows, count, out, capacity, written);
            if (status !== 0) {
                throw new RegthawError(status, statusName(held, status), statusName(held, status));
            }
            return bytesAt(held, out, wordAt(held, written));
        }));
}

// Where a dump's bits go: bits[14 b + r], register r's section of block b.
function sectionBits(held, dump) {
    const n = frameCount(held, dump);
    const count = held.x.regthaw_section_bits_bound(n);
    return withRoom(held, [dump, 4 * count, 4], (at, bits, blocks) => {
        const status = held.x.regthaw_section_bits(at, dump.length, bits, count, blocks);
        if (status !== 0) fail(held, status);
        return new Uint32Array(held.x.memory.buffer.slice(bits, bits + 4 * count));
    });
}

// A clock or rate option as the module takes it: absent (undefined, null or "": as it is),
// or its text, which must be what regfreeze takes (a whole number of Hz from 1 up).
const optionText = (value) => (value === undefined || value === null || value === "" ?
    null : new TextEncoder().encode(String(value)));

// What the module's result at result says, by OPENED's names.
function openedFields(held, result) {
    const field = Object.fromEntries(OPENED.map((name, k) => [name, wordAt(held, result + 4 * k)]));
    const report = JSON.parse(new TextDecoder().decode(bytesAt(held, field.report, field.reportSize)));
    if (field.outcome === OUTCOME.failed) {
        const status = field.libraryStatus | 0;
        throw new RegthawError(status || null, status ? statusName(held, status) : null,
            report.message.trimEnd());
    }
    const n = field.frameCount;
    // The YM2 file in one copy out of the module's memory; the planes are its body.
    const ym2 = new Uint8Array(4 + REGISTERS * n);
    ym2.set(YM2_MAGIC);
    ym2.set(bytesOf(held).subarray(field.planes, field.planes + REGISTERS * n), 4);
    return {
        kind: field.outcome === OUTCOME.tune ? "tune" : "dump",
        dump: bytesAt(held, field.dump, field.dumpSize),
        frames: bytesAt(held, field.frames, REGISTERS * n),
        planes: ym2.subarray(4),
        ym2,
        sectionBits: new Uint32Array(held.x.memory.buffer.slice(field.sectionBits,
            field.sectionBits + 4 * field.sectionBitsCount)),
        frameCount: n,
        clock: field.clock,
        rate: field.rate,
        loopFrame: field.loopFrame,
        format: report.format,
        chip: report.chip,
        text: report.text,
        dropped: report.dropped,
    };
}

// Opens file as the module's regthaw_web_open does (as: OPEN_TUNE or OPEN_TUNE_OR_DUMP), in
// one call; throws RegthawError with the tool's message where the file is neither.
function openWith(held, file, as, { clock, rate } = {}) {
    const texts = [optionText(clock), optionText(rate)];
    return guarded(held, () => withRoom(held, [file, ...texts.filter((t) => t)], (at, ...given) => {
        const [clockAt, rateAt] = texts.map((t) => (t ? given.shift() : 0));
        const result = held.x.regthaw_web_open(at, file.length, as, clockAt, texts[0]?.length ?? 0,
            rateAt, texts[1]?.length ?? 0);
        if (result === 0) fail(held, OUT_OF_MEMORY);
        try {
            return openedFields(held, result);
        } finally {
            held.x.regthaw_web_free_opened(result);
        }
    }));
}

// The module's regthaw_web_sound: the 32-bit fields of its result (sound_view), in their order.
const SOUND = ["made", "wav", "wavSize", "message", "messageSize"];

// The WAV file that regsound writes of a file (its sound, 16-bit), retuned to clock and rate
// as open takes them, at sampleRate (48000), on chip ("ym", "ay"; absent: as regsound
// chooses), in output ("mono", "abc", "acb", "voices"), all its channels or voice (0, 1, 2)
// alone; throws RegthawError with regsound's message where regsound fails.
function sound(held, file, { clock, rate } = {}, { sampleRate = 48000, chip, output = "abc",
    voice = -1 } = {}) {
    const texts = [optionText(clock), optionText(rate)];
    return guarded(held, () => withRoom(held, [file, ...texts.filter((t) => t)], (at, ...given) => {
        const [clockAt, rateAt] = texts.map((t) => (t ? given.shift() : 0));
        const result = held.x.regthaw_web_sound(at, file.length, clockAt, texts[0]?.length ?? 0,
            rateAt, texts[1]?.length ?? 0, sampleRate >>> 0, chip === undefined ? -1 : CHIPS[chip] ?? -1,
            OUTPUTS[output] ?? 1, voice);
        if (result === 0) fail(held, OUT_OF_MEMORY);
        try {
            const field = Object.fromEntries(SOUND.map((name, k) => [name, wordAt(held, result + 4 * k)]));
            if (field.made === 0) {
                const line = new TextDecoder().decode(bytesAt(held, field.message, field.messageSize));
                throw new RegthawError(null, null, line.trimEnd());
            }
            return bytesAt(held, field.wav, field.wavSize);
        } finally {
            held.x.regthaw_web_free_sound(result);
        }
    }));
}

// The chip's sound of frames (14 registers each, frame after frame) through the module's
// renderer, as the library renders them, bit for bit: a Float32Array of the tune's samples,
// the channels of each together. sampleRate (48000), clock (2 MHz), rate (50 frames a
// second), chip ("ym" or "ay"), output ("mono", "abc", "acb" or "voices": one channel each).
const CHIPS = { ym: 0, ay: 1 };
const OUTPUTS = { mono: 0, abc: 1, acb: 2, voices: 3 };
const STEP_SAMPLES = 4096;

function render(held, frames, { sampleRate = 48000, clock = 2000000, rate = 50, chip = "ym",
    output = "abc" } = {}) {
    const count = Math.floor(frames.length / REGISTERS);
    const size = held.x.regthaw_synth_state_size();
    return guarded(held, () => withRoom(held, [size, frames, 3 * 4 * STEP_SAMPLES],
        (state, rows, out) => {
            const synth = held.x.regthaw_synth_init(state, size, clock >>> 0, rate >>> 0,
                sampleRate >>> 0, CHIPS[chip] ?? -1, OUTPUTS[output] ?? -1);
            if (synth === 0) {
                throw new RegthawError(INVALID_ARGUMENT, "REGTHAW_ERROR_INVALID_ARGUMENT",
                    `cannot render ${chip} at ${clock} Hz, ${rate} frames and ${sampleRate} samples a second`);
            }
            const channels = held.x.regthaw_synth_channels(synth);
            const total = Number(held.x.regthaw_synth_tune_samples(BigInt(count), rate, sampleRate));
            const samples = new Float32Array(total * channels);
            let made = 0;
            const drain = () => {
                for (let got; (got = held.x.regthaw_synth_render(synth, out, STEP_SAMPLES)) > 0;) {
                    samples.set(new Float32Array(held.x.memory.buffer, out, got * channels), made);
                    made += got * channels;
                }
            };
            for (let f = 0; f < count; f++) {
                while (held.x.regthaw_synth_write(synth, rows + REGISTERS * f) !== 0) drain();
            }
            held.x.regthaw_synth_end(synth);
            drain();
            return samples;
        }));
}

// A player of a tune's frames (14 registers each, frame after frame) on the module's
// renderer, for the page's audio worklet, which cannot wait: an instance of its own, started
// at once from the compiled module. It plays the frames, then (where loopFrame is less than
// their count) the frames from loopFrame on again and again, as regsound --loops plays them,
// bit for bit; settings as render's, and mute (bit 0 voice A, 1 B, 2 C) before the first
// frame.
export function startPlayer(module, frames, { sampleRate = 48000, clock = 2000000, rate = 50,
    chip = "ym", output = "abc", loopFrame = null, mute = 0 } = {}) {
    const held = { module, x: started(new WebAssembly.Instance(module, {})), scratch: 0,
        scratchSize: 0 };
    const x = held.x;
    const count = Math.floor(frames.length / REGISTERS);
    const loop = loopFrame !== null && loopFrame < count ? loopFrame : null;
    const size = x.regthaw_synth_state_size();
    const tableSize = x.regthaw_synth_checkpoints_size(BigInt(count));
    const at = (bytes) => {
        const where = x.regthaw_web_alloc(bytes);
        if (where === 0) fail(held, OUT_OF_MEMORY);
        return where;
    };
    const rows = at(frames.length);
    bytesOf(held).set(frames, rows);
    const state = at(size);
    const table = at(tableSize);
    bytesOf(held).fill(0, table, table + tableSize);
    const synth = x.regthaw_synth_init(state, size, clock >>> 0, rate >>> 0, sampleRate >>> 0,
        CHIPS[chip] ?? -1, OUTPUTS[output] ?? -1);
    if (synth === 0) {
        throw new RegthawError(INVALID_ARGUMENT, "REGTHAW_ERROR_INVALID_ARGUMENT",
            `cannot play ${chip} at ${clock} Hz, ${rate} frames and ${sampleRate} samples a second`);
    }
    x.regthaw_synth_mute(synth, mute);
    const channels = x.regthaw_synth_channels(synth);
    const QUANTUM = 128;
    const out = at(4 * channels * QUANTUM);
    const levels = at(4 * 6);
    const player = { next: 0, ended: false, sample: 0 };
    // The next frame into the renderer: the tune's, then its loop's, then the end.
    const feed = () => {
        if (player.next >= count && loop !== null && count > 0) player.next = loop;
        if (player.next < count) {
            if (x.regthaw_synth_write(synth, rows + REGISTERS * player.next) === 0) player.next++;
            return true;
        }
        if (!player.ended) {
            x.regthaw_synth_end(synth);
            player.ended = true;
            return true;
        }
        return false;
    };
    // The frame of the tune heard at sample n of the frames played (the loop's counted on).
    const frameAt = (n) => {
        const played = Math.floor(n * rate / sampleRate);
        if (played < count || loop === null) return Math.min(played, Math.max(0, count - 1));
        return loop + (played - count) % (count - loop);
    };
    return {
        channels,
        // Fills each of outputs (a Float32Array a channel, all of one length) with the next
        // samples; after the last frame (without a loop), with silence. False once silent.
        fill(outputs) {
            const n = outputs[0].length;
            let made = 0;
            while (made < n) {
                const got = x.regthaw_synth_render(synth, out, Math.min(QUANTUM, n - made));
                if (got === 0) {
                    if (feed()) continue;
                    for (const channel of outputs) channel.fill(0, made);
                    return false;
                }
                const samples = new Float32Array(x.memory.buffer, out, got * channels);
                for (let c = 0; c < outputs.length && c < channels; c++) {
                    const channel = outputs[c];
                    for (let k = 0; k < got; k++) channel[made + k] = samples[k * channels + c];
                }
                made += got;
                player.sample += got;
            }
            return true;
        },
        // Plays on from frame (0 to the frame count), as the frames play from their start.
        seek(frame) {
            const k = Math.max(0, Math.min(count, Math.floor(frame)));
            const status = x.regthaw_synth_seek(synth, rows, count, k, table, tableSize);
            if (status !== 0) fail(held, status);
            player.next = k;
            player.ended = false;
            player.sample = Number(x.regthaw_synth_tune_samples(BigInt(k), rate, sampleRate));
        },
        mute: (mask) => x.regthaw_synth_mute(synth, mask),
        // The frame of the tune that the next sample plays, and the voices' levels (peak A, B,
        // C, then RMS) of the frame before it, where the renderer keeps them.
        get frame() {
            return frameAt(player.sample);
        },
        levels() {
            const played = Math.max(0, Math.floor(player.sample * rate / sampleRate) - 1);
            if (x.regthaw_synth_levels(synth, BigInt(played), levels, levels + 12) !== 0) return null;
            return Array.from(new Float32Array(x.memory.buffer, levels, 6));
        },
    };
}

// Loads the module from its bytes (or a compiled WebAssembly.Module); the calls, each on
// byte arrays.
export async function loadRegthaw(bytes) {
    const module = bytes instanceof WebAssembly.Module ? bytes : await WebAssembly.compile(bytes);
    const held = { module, x: started(await WebAssembly.instantiate(module, {})), scratch: 0,
        scratchSize: 0 };
    return {
        // The module's memory, as it stands now (a new module, after memory ran out).
        get memory() {
            return held.x.memory;
        },
        get version() {
            return textAt(held, held.x.regthaw_version_string());
        },
        // What regfreeze makes of a tune file (any kind that it reads), retuned to clock and
        // rate (Hz, as regfreeze's --clock and --rate take them; absent: as it is): the packed
        // dump, the frames as packed (frame after frame, and plane after plane), the YM2 file
        // of the dump, its section bits, how the tune plays, its format, chip and text, and
        // what regfreeze says it dropped. Throws RegthawError with regfreeze's message where
        // regfreeze fails.
        freeze: (file, options) => openWith(held, file, OPEN_TUNE, options),
        // What the page opens: a tune as freeze reads it (kind "tune") or, where no reader
        // knows the file by its first bytes, a packed dump as regthaw reads it (kind "dump");
        // else the message of the tool that reads it.
        open: (file, options) => openWith(held, file, OPEN_TUNE_OR_DUMP, options),
        statusName: (status) => statusName(held, status),
        frameCount: (dump) => frameCount(held, dump),
        // The frames, frame after frame: frame f's 14 registers at 14 f.
        decodeFrames: (dump) => decodeWith(held, "regthaw_decode_frames", dump,
            (rows, n, decoded) => rows.subarray(0, REGISTERS * decoded)),
        // The frames as regthaw_decode gives them, plane after plane: the body of a YM2 file.
        decodePlanes: (dump) => decodeWith(held, "regthaw_decode", dump, leadingPlanes),
        // The raw YM2 file that regthaw writes of a dump.
        toYm2: (dump) => decodeWith(held, "regthaw_decode", dump, leadingPlanes, ym2Of),
        encodePlanes: (planes, count) => encodePlanes(held, planes, count),
        sectionBits: (dump) => sectionBits(held, dump),
        render: (frames, options) => render(held, frames, options),
        sound: (file, options, settings) => sound(held, file, options, settings),
    };
}
