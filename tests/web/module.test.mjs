// The page's WebAssembly module against the native tools, on every packed dump of the fuzz
// corpus and the examples: the same YM2 file as regthaw (or its message where it fails),
// the same dump as regfreeze packs that file into, and the same section bits as the
// library's print_section_bits; on every tune of the readers' corpora, regfreeze's dump and
// lines, as it is and retuned; and no imports at all.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, existsSync } from "node:fs";
import { join } from "node:path";

import { loadRegthaw, RegthawError } from "../../web/regthaw.js";

const wasm = readFileSync(process.env.REGTHAW_WASM);
const expected = process.env.REGTHAW_EXPECTED;
const regthaw = await loadRegthaw(wasm);
const dumps = readdirSync(expected).filter((f) => f.endsWith(".prd")).map((f) => f.slice(0, -4));
const read = (name, suffix) => {
    const path = join(expected, name + suffix);
    return existsSync(path) ? new Uint8Array(readFileSync(path)) : null;
};

// Frames (frame after frame) are the leading frames of a YM2 file (plane after plane).
function expectFramesOf(ym, frames, name) {
    const n = (ym.length - 4) / 14;
    for (let f = 0; f < frames.length / 14; f++) {
        for (let r = 0; r < 14; r++) {
            if (frames[14 * f + r] !== ym[4 + r * n + f]) assert.fail(`${name}: frame ${f}, register ${r}`);
        }
    }
}

test("the module imports nothing and is the library's version", () => {
    assert.deepEqual(WebAssembly.Module.imports(new WebAssembly.Module(wasm)), []);
    assert.match(regthaw.version, /^\d+\.\d+\.\d+$/);
});

const said = (bytes) => new TextDecoder().decode(bytes).trimEnd();

test("every dump gives regthaw's YM2 file, or the line that regthaw says where it fails", () => {
    assert.ok(dumps.length > 20);
    for (const name of dumps) {
        const dump = read(name, ".prd");
        const ym = read(name, ".ym");
        if (ym) {
            assert.deepEqual(regthaw.toYm2(dump), ym, name);
        } else {
            assert.throws(() => regthaw.toYm2(dump),
                (e) => e instanceof RegthawError && e.message === said(read(name, ".message")), name);
        }
    }
});

test("frames come frame after frame, each frame's 14 registers together", () => {
    for (const name of dumps) {
        const dump = read(name, ".prd");
        const ym = read(name, ".ym");
        if (!ym) continue;
        const frames = regthaw.decodeFrames(dump);
        assert.equal(frames.length, ym.length - 4, name);
        expectFramesOf(ym, frames, name);
    }
});

test("a cut dump says so and keeps the frames of its whole blocks, those of the dump uncut", () => {
    let cut = 0;
    for (const name of dumps.filter((d) => d.endsWith("-cut"))) {
        const uncut = read(name.slice(0, -4), ".ym");
        if (!uncut) continue;
        const error = (() => {
            try {
                regthaw.decodeFrames(read(name, ".prd"));
            } catch (e) {
                return e;
            }
            return null;
        })();
        if (error?.statusName !== "REGTHAW_ERROR_TRUNCATED") continue;
        cut++;
        const whole = error.frames.length / 14;
        assert.equal(whole % 128, 0, name);
        assert.ok(whole < (uncut.length - 4) / 14, name);
        expectFramesOf(uncut, error.frames, name);
    }
    assert.ok(cut > 0, "the corpus holds cut dumps of dumps that decode");
});

test("encoding the frames gives regfreeze's dump of regthaw's YM2 file", () => {
    for (const name of dumps) {
        const frozen = read(name, ".frozen");
        if (!frozen) continue;
        const dump = read(name, ".prd");
        assert.deepEqual(regthaw.encodePlanes(regthaw.decodePlanes(dump), regthaw.frameCount(dump)),
            frozen, name);
    }
});

test("section bits are the library's, block by block, and a cut dump's name its status", () => {
    for (const name of dumps) {
        const dump = read(name, ".prd");
        const lines = new TextDecoder().decode(read(name, ".bits")).trim().split("\n");
        let bits = null;
        let status = null;
        try {
            bits = regthaw.sectionBits(dump);
        } catch (e) {
            status = e.statusName;
        }
        if (status !== null) {
            assert.equal(lines.at(-1), status, name);
            continue;
        }
        const blocks = lines.slice(0, -1).map((line) => line.split(" ").map(Number));
        assert.deepEqual(Array.from(bits), blocks.flat(), name);
    }
});

const tunesFolder = process.env.REGTHAW_TUNES;
const tunes = readdirSync(tunesFolder).filter((f) => f.endsWith(".tune")).map((f) => f.slice(0, -5));

test("every tune gives regfreeze's dump and lines, or its message, as it is and retuned", () => {
    const kinds = new Set(tunes.map((t) => t.split("-")[0]));
    assert.deepEqual([...kinds].sort(), ["psg", "vgm", "vtx", "ym"]);
    let packed = 0;
    for (const name of tunes) {
        const file = new Uint8Array(readFileSync(join(tunesFolder, name + ".tune")));
        for (const [suffix, options] of [["", {}], [".retuned", { clock: 1000000, rate: 60 }]]) {
            const path = join(tunesFolder, name + suffix);
            const lines = said(readFileSync(path + ".said"));
            if (!existsSync(path + ".prd")) {
                assert.throws(() => regthaw.freeze(file, options),
                    (e) => e instanceof RegthawError && e.message === lines, name + suffix);
                continue;
            }
            const frozen = regthaw.freeze(file, options);
            assert.deepEqual(frozen.dump, new Uint8Array(readFileSync(path + ".prd")), name + suffix);
            assert.equal(frozen.dropped.map((d) => d.line).join("\n"), lines, name + suffix);
            assert.deepEqual(regthaw.encodePlanes(frozen.planes, frozen.frameCount), frozen.dump);
            packed++;
        }
    }
    assert.ok(packed > 10);
});

test("a tune says how it plays: its format, clock, rate, loop and text", () => {
    const name = tunes.find((t) => t.startsWith("vgm-") && !t.includes("cut"));
    const frozen = regthaw.freeze(new Uint8Array(readFileSync(join(tunesFolder, name + ".tune"))));
    assert.equal(frozen.format, "VGM");
    assert.ok(frozen.clock > 0 && frozen.rate > 0 && frozen.frameCount > 0, name);
    assert.ok(Array.isArray(frozen.text) && Array.isArray(frozen.dropped));
});

test("a file larger than regfreeze reads gets its message, and the module goes on", () => {
    const huge = new Uint8Array((64 << 20) + 1);
    assert.throws(() => regthaw.freeze(huge), (e) => e.message === "Source file is too large: more than 64 MiB to read.");
    const dump = read(dumps.find((d) => read(d, ".ym")), ".prd");
    assert.ok(regthaw.toYm2(dump).length > 4);
});

test("memory running out inside the readers is the tools' message, and the module starts afresh", async () => {
    const own = await loadRegthaw(wasm);
    const dump = read("demo-tune", ".prd");
    // The module's allocator takes the memory that it has when it first allocates: it does,
    // and then its memory grows from outside to leave it 1 MiB, no more, of the 4 GiB that
    // a module can have. The archive unpacks to 30 MiB.
    own.frameCount(dump);
    const pages = own.memory.buffer.byteLength / 65536;
    own.memory.grow(65536 - pages - 16);
    const archive = new Uint8Array(readFileSync(process.env.REGTHAW_HUGE_ARCHIVE));
    assert.throws(() => own.freeze(archive),
        (e) => e instanceof RegthawError && e.message === "Out of memory." &&
            e.statusName === "REGTHAW_ERROR_OUT_OF_MEMORY");
    assert.ok(own.memory.buffer.byteLength < 64 << 20, "a new module, its memory as new");
    assert.deepEqual(own.toYm2(dump), read("demo-tune", ".ym"));
    // With its memory, the same archive reads as regfreeze reads it.
    assert.throws(() => own.freeze(archive), (e) => /^Source has 2246948 frames/.test(e.message));
});

// An edge file's options as regfreeze's command line gives them ("--rate 60"), as the module
// takes them: the text of each value.
const optionsOf = (text) => {
    const words = text.trim().split(/\s+/).filter(Boolean);
    const options = {};
    for (let k = 0; k < words.length; k += 2) options[words[k].slice(2)] = words[k + 1];
    return options;
};
const edgeFolder = process.env.REGTHAW_EDGE;
const edges = readdirSync(edgeFolder).filter((f) => f.endsWith(".tune")).map((f) => f.slice(0, -5));

test("a file at the readers' edges gives what regfreeze gives, opened as a tune or as the page opens it", () => {
    assert.ok(edges.length > 10);
    for (const name of edges) {
        const path = join(edgeFolder, name);
        const file = new Uint8Array(readFileSync(path + ".tune"));
        const options = optionsOf(readFileSync(path + ".options", "utf8"));
        const lines = said(readFileSync(path + ".said"));
        for (const open of [regthaw.freeze, regthaw.open]) {
            if (!existsSync(path + ".prd")) {
                assert.throws(() => open(file, options),
                    (e) => e instanceof RegthawError && e.message === lines, name);
                continue;
            }
            const opened = open(file, options);
            assert.equal(opened.kind, "tune", name);
            assert.deepEqual(opened.dump, new Uint8Array(readFileSync(path + ".prd")), name);
            assert.deepEqual(opened.ym2, new Uint8Array(readFileSync(path + ".ym")), name);
            assert.equal(opened.dropped.map((d) => d.line).join("\n"), lines, name);
        }
    }
});

test("a number that regfreeze refuses as a clock or rate is refused with its message", () => {
    const dump = read("demo-tune", ".prd");
    const tune = regthaw.toYm2(dump);
    for (const [value, shown] of [[-1, "-1"], [1.5, "1.5"], [2 ** 32, "4294967296"], [NaN, "NaN"],
        [0, "0"], ["", null], [undefined, null], [null, null], [50, null]]) {
        for (const option of ["clock", "rate"]) {
            const asked = () => regthaw.freeze(tune, { [option]: value });
            if (shown === null) {
                assert.equal(asked().frameCount, 1536, `${option} ${value}`);
            } else {
                assert.throws(asked, (e) => e.message ===
                    `The value of --${option} must be a whole number of Hz from 1 up, not "${shown}".`,
                `${option} ${value}`);
            }
        }
    }
});

test("the page opens a dump that no reader knows, and a tune by its reader, with their parts", () => {
    const dump = read("demo-tune", ".prd");
    const asDump = regthaw.open(dump);
    assert.equal(asDump.kind, "dump");
    assert.deepEqual(asDump.dump, dump);
    assert.deepEqual(asDump.ym2, read("demo-tune", ".ym"));
    assert.deepEqual(asDump.frames, regthaw.decodeFrames(dump));
    assert.deepEqual(asDump.sectionBits, regthaw.sectionBits(dump));
    assert.equal(asDump.format, "packed register dump");
    const asTune = regthaw.open(asDump.ym2);
    assert.equal(asTune.kind, "tune");
    assert.deepEqual(asTune.dump, dump);
    assert.deepEqual(asTune.frames, asDump.frames);
    // A dump cut short that no reader knows gets regthaw's line and the library's status.
    const cut = dump.subarray(0, 100);
    const thawed = (() => {
        try {
            regthaw.toYm2(cut);
        } catch (e) {
            return e;
        }
        return null;
    })();
    assert.equal(thawed?.statusName, "REGTHAW_ERROR_TRUNCATED");
    assert.throws(() => regthaw.open(cut), (e) => e.message === thawed.message &&
        e.statusName === "REGTHAW_ERROR_TRUNCATED");
});

test("planes of another length than their frames' are refused, and nothing of the module's memory is given", () => {
    const frozen = regthaw.freeze(read("demo-tune", ".ym"));
    const n = frozen.frameCount;
    for (const [planes, count] of [[frozen.planes.subarray(0, 14), n], [frozen.planes, n + 1],
        [frozen.planes, -1], [frozen.planes, 1.5], [new Uint8Array(14 * 65536), 65536],
        [Array.from(frozen.planes), n]]) {
        assert.throws(() => regthaw.encodePlanes(planes, count),
            (e) => e instanceof RegthawError && e.statusName === "REGTHAW_ERROR_INVALID_ARGUMENT");
    }
    assert.deepEqual(regthaw.encodePlanes(frozen.planes, n), frozen.dump);
});

test("the module renders the demo tune's sound as the library does, bit for bit", () => {
    const frames = regthaw.decodeFrames(read("demo-tune", ".prd"));
    const outputs = ["mono", "abc", "acb", "voices"];
    for (const sampleRate of [48000, 44100]) {
        for (const [k, output] of outputs.entries()) {
            const native = readFileSync(join(process.env.REGTHAW_SOUND, `demo-${sampleRate}-${k}.f32`));
            const samples = regthaw.render(frames, { sampleRate, output });
            assert.equal(samples.length * 4, native.length, `${output} at ${sampleRate}`);
            assert.ok(Buffer.from(samples.buffer).equals(native), `${output} at ${sampleRate}`);
        }
    }
    assert.throws(() => regthaw.render(frames, { sampleRate: 7999 }),
        (e) => e.statusName === "REGTHAW_ERROR_INVALID_ARGUMENT");
});
