// Times the module's renderer under node, as bench/render_benchmark times the native one: a
// packed dump's frames at 48 kHz, stereo float32, the median of rounds, as times real time.
//   node bench/render-in-node.mjs regthaw.wasm dump.prd [rounds]
import { readFileSync } from "node:fs";

const [wasmPath, dumpPath, roundsText] = process.argv.slice(2);
const { instance } = await WebAssembly.instantiate(readFileSync(wasmPath), {});
const x = instance.exports;
x._initialize();
const dump = readFileSync(dumpPath);
const rounds = Number(roundsText ?? 5);
const REGISTERS = 14;
const STEP = 4096;
const rate = 48000;

const at = (size) => {
    const where = x.regthaw_web_alloc(size);
    if (where === 0) throw new Error("out of the module's memory");
    return where;
};
const dumpAt = at(dump.length);
new Uint8Array(x.memory.buffer).set(dump, dumpAt);
const countAt = at(4);
if (x.regthaw_frame_count(dumpAt, dump.length, countAt) !== 0) throw new Error("not a packed dump");
const count = new DataView(x.memory.buffer).getUint32(countAt, true);
const rows = at(REGISTERS * count);
if (x.regthaw_decode_frames(dumpAt, dump.length, rows, REGISTERS * count, 0) !== 0) {
    throw new Error("a damaged packed dump");
}
const size = x.regthaw_synth_state_size();
const state = at(size);
const out = at(2 * 4 * STEP);
const seconds = [];
let total = 0;
for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    const synth = x.regthaw_synth_init(state, size, 2000000, 50, rate, 0, 1);
    total = 0;
    for (let f = 0; f < count; f++) {
        while (x.regthaw_synth_write(synth, rows + REGISTERS * f) !== 0) {
            total += x.regthaw_synth_render(synth, out, STEP);
        }
    }
    x.regthaw_synth_end(synth);
    for (let got; (got = x.regthaw_synth_render(synth, out, STEP)) > 0;) total += got;
    seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
}
seconds.sort((a, b) => a - b);
const median = seconds[Math.floor(seconds.length / 2)];
console.log(`${count} frames, ${total} samples at 48 kHz stereo in node: ${(median * 1000).toFixed(1)} ms, ` +
    `${(total / rate / median).toFixed(0)} times real time`);
