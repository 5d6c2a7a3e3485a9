// The page: opens a file, has the worker read it with the module, says what it is, offers
// the packed dump, the raw YM2 file and the WAV files, draws the tune (each voice's exact
// notes, its volume, the envelope, the noise and the mixer) and where the packed dump's bits
// go, and plays it through the library's renderer in an audio worklet.
import { MESSAGE } from "./protocol.js";

const VOICES = ["A", "B", "C"];
// The lanes' colours, which the page's tests look for.
const COLOURS = { A: "rgb(31, 119, 180)", B: "rgb(255, 127, 14)", C: "rgb(44, 160, 44)",
    noise: "rgb(214, 39, 40)", envelope: "rgb(148, 103, 189)", restart: "rgb(0, 0, 0)",
    cursor: "rgb(250, 170, 0)", grid: "rgb(230, 230, 230)", loop: "rgb(120, 120, 120)" };
const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
// The chip's registers, as the data sheets name them.
const REGISTER_NAMES = ["A period fine", "A period coarse", "B period fine", "B period coarse",
    "C period fine", "C period coarse", "noise period", "mixer", "A volume", "B volume",
    "C volume", "envelope period fine", "envelope period coarse", "envelope shape"];
const $ = (id) => document.getElementById(id);

// ---- The worker, made from the page's own text, so that the page works from the disk too.

const worker = new Worker(URL.createObjectURL(
    new Blob([$("worker-source").textContent], { type: "text/javascript" })));
let nextRequest = 0;
const waiting = new Map(); // each request's answer, by its id
// The module, compiled once: the worker's and the audio worklet's instances are made of it.
const compiled = WebAssembly.compile(Uint8Array.from(atob(REGTHAW_WASM_BASE64), (c) => c.charCodeAt(0)));
const ready = (async () => {
    const module = await compiled;
    return new Promise((resolve) => {
        worker.onmessage = ({ data }) => {
            if (data.type === MESSAGE.loaded) {
                resolve(data.version);
            } else if (data.type === MESSAGE.opened || data.type === MESSAGE.failed ||
                data.type === MESSAGE.sounded) {
                waiting.get(data.id)?.(data);
                waiting.delete(data.id);
            }
        };
        worker.postMessage({ type: MESSAGE.load, module });
    });
})();

// The worker's answer to a request (MESSAGE.open or MESSAGE.sound) with file (which it
// takes): MESSAGE.opened or MESSAGE.sounded with what it made, or MESSAGE.failed.
function ask(type, file, fields) {
    const id = nextRequest++;
    return new Promise((resolve) => {
        waiting.set(id, resolve);
        worker.postMessage({ type, id, file, ...fields }, [file.buffer]);
    });
}

// ---- Opening a file.

let opened = null; // { bytes, name }

async function open(bytes, name) {
    opened = { bytes, name };
    await examine();
}

// The fields' text as typed, which the module takes as regfreeze takes its options.
const typedOptions = () => ({ clock: $("clock").value.trim(), rate: $("rate").value.trim() });

async function examine() {
    if (!opened) return;
    const options = typedOptions();
    say(`Reading ${opened.name}…`);
    await ready;
    const answer = await ask(MESSAGE.open, opened.bytes.slice(), { options });
    if (answer.type === MESSAGE.failed) {
        // The tools' one line, and nothing else changes.
        say(`${opened.name}: ${answer.message}`, true);
        return;
    }
    const result = answer.result;
    say(`${opened.name}: ${result.frameCount} frames.`);
    stopListening();
    describe(result);
    offer(result);
    showTune(result);
    offerListening(result);
}

function say(text, failed = false) {
    $("status").textContent = text;
    $("status").classList.toggle("error", failed);
}

function describe(result) {
    const facts = [["Format", result.format], ["Frames", String(result.frameCount)],
        ["Chip clock", `${result.clock} Hz`], ["Frame rate", `${result.rate} Hz`],
        ["Loops to frame", String(result.loopFrame)]];
    if (result.chip) facts.push(["Chip", result.chip]);
    for (const [field, value] of result.text) facts.push([field, value]);
    $("facts").replaceChildren(...facts.flatMap(([term, value]) => {
        const dt = document.createElement("dt");
        const dd = document.createElement("dd");
        dt.textContent = term;
        dd.textContent = value;
        return [dt, dd];
    }));
    $("dropped").replaceChildren(...result.dropped.map((d) => {
        const li = document.createElement("li");
        li.textContent = d.line;
        return li;
    }));
    $("about").hidden = false;
}

function offer(result) {
    const base = opened.name.replace(/\.[^.]*$/, "") || "tune";
    for (const [id, bytes, suffix] of [["download-dump", result.dump, ".prd"],
        ["download-ym2", result.ym2, ".ym"]]) {
        const link = $(id);
        if (link.href) URL.revokeObjectURL(link.href);
        link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
        link.download = base + suffix;
    }
}

// A WAV file as regsound writes it of the file opened (voice: 0, 1, 2, each alone; absent:
// the tune at the chip and stereo chosen), downloaded once the worker has made it.
async function downloadSound(voice) {
    if (!opened) return;
    const settings = { sampleRate: 48000, chip: $("chip").value,
        output: voice === undefined ? $("stereo").value : "voices", voice: voice ?? -1 };
    say(`Rendering ${opened.name}…`);
    const answer = await ask(MESSAGE.sound, opened.bytes.slice(), { options: typedOptions(), settings });
    if (answer.type === MESSAGE.failed) {
        say(`${opened.name}: ${answer.message}`, true);
        return;
    }
    say(`${opened.name}: ${view.tune.frameCount} frames.`);
    const base = opened.name.replace(/\.[^.]*$/, "") || "tune";
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([answer.wav], { type: "audio/wav" }));
    link.download = voice === undefined ? `${base}.wav` : `${base}-${"abc"[voice]}.wav`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

$("download-wav").addEventListener("click", () => downloadSound());
for (const [v, name] of ["a", "b", "c"].entries()) {
    $(`download-wav-${name}`).addEventListener("click", () => downloadSound(v));
}

$("file").addEventListener("change", async () => {
    const file = $("file").files[0];
    if (file) await open(new Uint8Array(await file.arrayBuffer()), file.name);
});
const drop = $("drop");
drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", async (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    const file = event.dataTransfer.files[0];
    if (file) await open(new Uint8Array(await file.arrayBuffer()), file.name);
});
$("clock").addEventListener("change", examine);
$("rate").addEventListener("change", examine);

// ---- What each frame says of each voice.

// The note that a tone period plays on the clock (69 is A4; a fraction lies between two).
function noteOf(period, clock) {
    return 69 + 12 * Math.log2(clock / (16 * period) / 440);
}

function nameOf(note) {
    const nearest = Math.round(note);
    const cents = Math.round((note - nearest) * 100);
    const octave = Math.floor(nearest / 12) - 1;
    return `${NOTE_NAMES[((nearest % 12) + 12) % 12]}${octave} ${cents >= 0 ? "+" : ""}${cents} cents`;
}

// The tones that are heard: from 20 Hz to 20 kHz.
const LOWEST_HEARD_HZ = 20;
const HIGHEST_HEARD_HZ = 20000;

// Voice v in frame f: its note where it sounds (null where silent: its tone off, its volume
// 0, its period 0, or its tone out of hearing), its volume (16: the envelope), and whether
// its noise is on.
function voiceAt(frames, f, v, clock) {
    const at = 14 * f;
    const period = frames[at + 2 * v] | (frames[at + 2 * v + 1] & 0x0f) << 8;
    const level = frames[at + 8 + v];
    const volume = level & 0x10 ? 16 : level & 0x0f;
    const toneOn = ((frames[at + 7] >> v) & 1) === 0;
    const noiseOn = ((frames[at + 7] >> (3 + v)) & 1) === 0;
    const hz = period > 0 ? clock / (16 * period) : 0;
    const sounds = toneOn && volume > 0 && hz >= LOWEST_HEARD_HZ && hz <= HIGHEST_HEARD_HZ;
    return { note: sounds ? noteOf(period, clock) : null, volume, toneOn, noiseOn };
}

// ---- The views: a window of frames drawn into the roll, and the cost map. What they show
// is one record, which the functions below read and move.

const view = {
    tune: null,
    first: 0,    // the first frame drawn
    perPixel: 1, // frames a pixel
    cursor: 0,
    lowNote: 24,
    highNote: 108,
};

// The lanes, top to bottom, as fractions of the height.
const LANES = { notes: [0, 0.56], volume: [0.57, 0.75], envelope: [0.76, 0.82],
    noise: [0.83, 0.9], mixer: [0.91, 1] };

// A colour "rgb(r, g, b)" as the 32-bit pixel that ImageData holds, opaque.
function pixelOf(colour) {
    const [r, g, b] = colour.match(/\d+/g).map(Number);
    return (0xff000000 | (b << 16) | (g << 8) | r) >>> 0;
}
const PIXELS = Object.fromEntries(Object.entries(COLOURS).map(([k, v]) => [k, pixelOf(v)]));

// The canvas's drawing context, its size made the canvas's on the screen.
function sized(canvas) {
    const scale = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * scale));
    const height = Math.max(1, Math.round(canvas.clientHeight * scale));
    if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
    }
    return canvas.getContext("2d");
}

function visibleFrames() {
    return Math.max(1, Math.ceil($("roll").width * view.perPixel));
}

// A painter of whole-pixel rectangles into the pixels of an image width wide and height high,
// so that each lane's colour is its own.
function rectanglesInto(px, width, height) {
    return (left, top, w, h, colour) => {
        const x0 = Math.max(0, left);
        const x1 = Math.min(width, left + w);
        const y0 = Math.max(0, Math.round(top));
        const y1 = Math.min(height, Math.round(top) + Math.round(h));
        if (x1 - x0 === 1) {
            for (let at = y0 * width + x0; at < y1 * width; at += width) px[at] = colour;
        } else {
            for (let y = y0; y < y1; y++) px.fill(colour, y * width + x0, y * width + x1);
        }
    };
}

// Where each lane lies in an image height high: its top, and its height.
function bandsOf(height) {
    return Object.fromEntries(Object.entries(LANES).map(([lane, [top, bottom]]) =>
        [lane, [top * height, (bottom - top) * height]]));
}

// The piano roll's height for a note, in an image of these bands.
function noteYIn(bands) {
    const [notesTop, notesHeight] = bands.notes;
    return (note) => notesTop + (view.highNote - note) / (view.highNote - view.lowNote) * notesHeight;
}

// Frame f's column from left, w wide: each voice's note, volume and mixer, the noise, the
// envelope and its restarts.
function drawFrame(rect, bands, noteY, f, left, w) {
    const { frames, clock } = view.tune;
    const [volumeTop, volumeHeight] = bands.volume;
    const third = volumeHeight / 3;
    const [envelopeTop, envelopeHeight] = bands.envelope;
    const [noiseTop, noiseHeight] = bands.noise;
    const [mixerTop, mixerHeight] = bands.mixer;
    const sixth = mixerHeight / 6;
    const mixerRow = Math.max(1, Math.round(sixth - 1));
    const noteHeight = Math.max(2, Math.round(bands.notes[1] / (view.highNote - view.lowNote)));
    for (let v = 0; v < 3; v++) {
        const voice = voiceAt(frames, f, v, clock);
        const colour = PIXELS[VOICES[v]];
        if (voice.note !== null) {
            rect(left, noteY(voice.note) - noteHeight / 2, w, noteHeight, colour);
        }
        if (voice.volume > 0) {
            const loud = Math.max(1, Math.round(Math.min(voice.volume, 15) / 15 * (third - 1)));
            rect(left, Math.round(volumeTop + (v + 1) * third) - loud, w, loud, colour);
        }
        if (voice.toneOn) rect(left, mixerTop + 2 * v * sixth, w, mixerRow, colour);
        if (voice.noiseOn) rect(left, mixerTop + (2 * v + 1) * sixth, w, mixerRow, PIXELS.noise);
    }
    const at = 14 * f;
    if ((frames[at + 7] & 0x38) !== 0x38) {
        const h = Math.max(1, Math.round(((frames[at + 6] & 0x1f) + 1) / 32 * noiseHeight));
        rect(left, Math.round(noiseTop + noiseHeight) - h, w, h, PIXELS.noise);
    }
    const envelope = frames[at + 11] | frames[at + 12] << 8;
    const eh = Math.max(1, Math.round(Math.log2(envelope + 1) / 16 * envelopeHeight));
    rect(left, Math.round(envelopeTop + envelopeHeight) - eh, w, eh, PIXELS.envelope);
    // A register-13 write restarts the envelope: where the shape changes.
    if (f > 0 && frames[at + 13] !== frames[at - 1]) {
        rect(left, envelopeTop, 1, envelopeHeight, PIXELS.restart);
    }
}

// Text at x, y, dark in a white outline, readable on any lane's colour.
function label(g, text, x, y) {
    g.strokeText(text, x, y);
    g.fillText(text, x, y);
}

// The lanes' names at their left, the octaves' at the right, and the time axis's labels at
// the top: minutes and seconds, and frames too when zoomed in to a few pixels a frame.
function drawNames(g, width, height, noteY) {
    const scale = window.devicePixelRatio || 1;
    g.font = `${Math.round(11 * scale)}px sans-serif`;
    g.lineWidth = 3 * scale;
    g.lineJoin = "round";
    g.strokeStyle = "rgb(255, 255, 255)";
    g.fillStyle = "rgb(40, 40, 40)";
    for (const [lane, name] of [["notes", "notes"], ["volume", "volume A B C"],
        ["envelope", "envelope"], ["noise", "noise"], ["mixer", "tone / noise A B C"]]) {
        label(g, name, 4, LANES[lane][0] * height + 24 * scale);
    }
    g.textAlign = "right";
    for (let c = Math.ceil(view.lowNote / 12) * 12; c <= view.highNote; c += 12) {
        label(g, `C${c / 12 - 1}`, width - 4, Math.round(noteY(c)) - 2);
    }
    g.textAlign = "left";
    for (const { x, text } of timeTicks(width)) label(g, text, x + 3, 11 * scale);
}

// The time axis in view: a tick every round number of seconds (or frames, zoomed in), each
// at its column with its label.
function timeTicks(width) {
    const rate = view.tune.rate;
    const scale = window.devicePixelRatio || 1;
    const framesApart = 110 * scale * view.perPixel; // about 110 pixels apart
    const steps = [1, 2, 5, 10, 25, 50, 0.1 * rate, 0.2 * rate, 0.5 * rate, rate, 2 * rate,
        5 * rate, 10 * rate, 15 * rate, 30 * rate, 60 * rate, 120 * rate, 300 * rate, 600 * rate];
    const step = steps.filter((s) => s >= 1 && Number.isInteger(s)).sort((a, b) => a - b)
        .find((s) => s >= framesApart) ?? 600 * rate;
    const zoomed = view.perPixel < 0.25;
    const ticks = [];
    for (let f = Math.ceil(view.first / step) * step; ; f += step) {
        const x = Math.floor((f - view.first) / view.perPixel);
        if (x >= width || f >= view.tune.frameCount) break;
        ticks.push({ x, frame: f, text: zoomed ? `${clockTime(f / rate)} · frame ${f}` : clockTime(f / rate) });
    }
    return ticks;
}

// Seconds as minutes and seconds, to a hundredth where they are not whole.
function clockTime(seconds) {
    const minutes = Math.floor(seconds / 60);
    const rest = seconds - 60 * minutes;
    const whole = Math.abs(rest - Math.round(rest)) < 1e-9;
    const text = whole ? String(Math.round(rest)).padStart(2, "0") : rest.toFixed(2).padStart(5, "0");
    return `${minutes}:${text}`;
}

// The frames in view, drawn pixel by pixel into one image (a whole tune is 65535 frames),
// kept for the cursor to move over; then the lanes' names and the cursor over it.
function draw() {
    if (!view.tune) return;
    const roll = $("roll");
    const g = sized(roll);
    const { width, height } = roll;
    const image = g.createImageData(width, height);
    const rect = rectanglesInto(new Uint32Array(image.data.buffer), width, height);
    const last = Math.min(view.tune.frameCount, view.first + visibleFrames());
    const x = (f) => Math.floor((f - view.first) / view.perPixel);
    const w = Math.max(1, Math.ceil(1 / view.perPixel));
    const bands = bandsOf(height);
    const noteY = noteYIn(bands);
    // Octave lines of the piano roll, and the time axis's through every lane.
    for (let c = Math.ceil(view.lowNote / 12) * 12; c <= view.highNote; c += 12) {
        rect(0, noteY(c), width, 1, PIXELS.grid);
    }
    for (const tick of timeTicks(width)) rect(tick.x, 0, 1, height, PIXELS.grid);
    for (let f = view.first; f < last; f++) drawFrame(rect, bands, noteY, f, x(f), w);
    view.image = image;
    drawCursor();
}

// The image kept, the lanes' names, the loop's frame and the cursor over it.
function drawCursor() {
    if (!view.tune || !view.image) return;
    const roll = $("roll");
    const g = roll.getContext("2d");
    const { width, height } = roll;
    g.putImageData(view.image, 0, 0);
    drawNames(g, width, height, noteYIn(bandsOf(height)));
    const last = Math.min(view.tune.frameCount, view.first + visibleFrames());
    const x = (f) => Math.floor((f - view.first) / view.perPixel);
    const w = Math.max(1, Math.ceil(1 / view.perPixel));
    const loop = loopFrameOf(view.tune);
    if (loop !== null && loop >= view.first && loop < last) {
        g.fillStyle = COLOURS.loop;
        g.fillRect(x(loop), 0, Math.max(2, w), height);
    }
    if (view.cursor >= view.first && view.cursor < last) {
        g.fillStyle = COLOURS.cursor;
        g.fillRect(x(view.cursor), 0, Math.max(2, w), height);
    }
    tell();
}

// The frame under the cursor: its 14 values, and each voice's note with its cents.
function tell() {
    const { frames, clock } = view.tune;
    const at = 14 * view.cursor;
    const values = Array.from(frames.subarray(at, at + 14), (v) => v.toString(16).padStart(2, "0"));
    const notes = VOICES.map((name, v) => {
        const voice = voiceAt(frames, view.cursor, v, clock);
        return `${name} ${voice.note === null ? "silent" : nameOf(voice.note)}`;
    });
    $("cursor").textContent = `Frame ${view.cursor}: ${values.join(" ")} · ${notes.join(" · ")}`;
}

// The frames a pixel that the zoom asks for, and the first frame that the scroll does.
function fit() {
    const roll = $("roll");
    const zoom = Number($("zoom").value) / 100; // 0: the whole tune; 1: 8 pixels a frame
    const whole = view.tune.frameCount / Math.max(1, sized(roll) && roll.width);
    view.perPixel = whole * Math.pow(1 / 8 / Math.max(whole, 1 / 8), zoom);
    const most = Math.max(0, view.tune.frameCount - visibleFrames());
    $("scroll").max = String(most);
    view.first = Math.min(Number($("scroll").value), most);
    draw();
}

// The cost map, each register's section of each block (its rows named by register at the
// left, its columns by block and time below), and each register's total and share.
const COST_NAMES_WIDTH = 150; // CSS pixels at the left for the registers' names
const COST_AXIS_HEIGHT = 18;  // and below for the blocks'

function costLayout(costs) {
    const scale = window.devicePixelRatio || 1;
    const left = Math.round(COST_NAMES_WIDTH * scale);
    const bottom = Math.round(COST_AXIS_HEIGHT * scale);
    return { left, width: Math.max(1, costs.width - left), height: Math.max(1, costs.height - bottom) };
}

function drawCosts() {
    const costs = $("costs");
    const g = sized(costs);
    const scale = window.devicePixelRatio || 1;
    g.clearRect(0, 0, costs.width, costs.height);
    const { left, width, height } = costLayout(costs);
    const bits = view.tune.sectionBits;
    const blocks = bits.length / 14;
    const most = Math.max(1, ...bits);
    const totals = new Array(14).fill(0);
    for (let b = 0; b < blocks; b++) {
        for (let r = 0; r < 14; r++) {
            const value = bits[14 * b + r];
            totals[r] += value;
            const shade = Math.round(255 * (1 - value / most));
            g.fillStyle = `rgb(${shade}, ${shade}, 255)`;
            g.fillRect(left + Math.floor(b / blocks * width), r / 14 * height,
                Math.max(1, Math.ceil(width / blocks)), height / 14 - 1);
        }
    }
    g.font = `${Math.round(10 * scale)}px sans-serif`;
    g.fillStyle = "rgb(40, 40, 40)";
    g.textBaseline = "middle";
    for (let r = 0; r < 14; r++) g.fillText(REGISTER_NAMES[r], 2, (r + 0.5) / 14 * height);
    g.textBaseline = "alphabetic";
    // The blocks' axis: a few blocks named, with their time.
    const every = Math.max(1, Math.ceil(blocks / Math.max(1, Math.floor(width / (110 * scale)))));
    for (let b = 0; b < blocks; b += every) {
        g.fillText(`block ${b} · ${clockTime(128 * b / view.tune.rate)}`,
            left + Math.floor(b / blocks * width) + 2, costs.height - 4 * scale);
    }
    const all = 16 + totals.reduce((a, b) => a + b, 0);
    const rows = totals.map((t, r) => [REGISTER_NAMES[r], t, t / all]);
    rows.push(["header", 16, 16 / all], ["all", all, 1]);
    $("shares").tBodies[0].replaceChildren(...rows.map(([name, t, share]) => {
        const tr = document.createElement("tr");
        for (const text of [name, String(t), `${(100 * share).toFixed(1)}%`]) {
            const td = document.createElement("td");
            td.textContent = text;
            tr.append(td);
        }
        return tr;
    }));
}

// The cost under the pointer: its block, the block's time, the register and its bits.
function onCostPointer(event) {
    if (!view.tune) return;
    const costs = $("costs");
    const scale = costs.width / costs.clientWidth;
    const { left, width, height } = costLayout(costs);
    const blocks = view.tune.sectionBits.length / 14;
    const x = event.offsetX * scale - left;
    const y = event.offsetY * scale;
    if (x < 0 || y >= height || blocks === 0) {
        $("cost-at").textContent = "";
        return;
    }
    const b = Math.min(blocks - 1, Math.floor(x / width * blocks));
    const r = Math.min(13, Math.floor(y / height * 14));
    const start = 128 * b;
    const end = Math.min(view.tune.frameCount, start + 128);
    $("cost-at").textContent = `Block ${b} (frames ${start} to ${end - 1}, ` +
        `${clockTime(start / view.tune.rate)} to ${clockTime(end / view.tune.rate)}), ` +
        `${REGISTER_NAMES[r]}: ${view.tune.sectionBits[14 * b + r]} bits`;
}

// The pointer over the roll moves the cursor to its frame.
function onPointer(event) {
    if (!view.tune) return;
    const roll = $("roll");
    const scale = roll.width / roll.clientWidth;
    view.cursor = Math.min(view.tune.frameCount - 1,
        view.first + Math.floor(event.offsetX * scale * view.perPixel));
    drawCursor();
}

// A click on the roll plays from its frame.
function onClick(event) {
    onPointer(event);
    seekTo(view.cursor);
}

// The arrow keys move the cursor (by 128 with shift, or page up and down), + and - zoom.
function onKey(event) {
    if (!view.tune) return;
    const steps = { ArrowLeft: -1, ArrowRight: 1, PageUp: -128, PageDown: 128 };
    if (event.key in steps) {
        const step = steps[event.key] * (event.shiftKey ? 128 : 1);
        view.cursor = Math.max(0, Math.min(view.tune.frameCount - 1, view.cursor + step));
        followCursor();
        seekTo(view.cursor);
    } else if (event.key === "+" || event.key === "-") {
        $("zoom").value = String(Number($("zoom").value) + (event.key === "+" ? 10 : -10));
        fit();
    } else {
        return;
    }
    event.preventDefault();
}

// The roll scrolled to the cursor where it has left the frames in view.
function followCursor() {
    if (view.cursor < view.first || view.cursor >= view.first + visibleFrames()) {
        $("scroll").value = String(Math.max(0, view.cursor - Math.floor(visibleFrames() / 2)));
        fit();
    } else {
        drawCursor();
    }
}

// The range of the notes that the tune plays, an octave around.
function noteRangeOf(tune) {
    let low = Infinity;
    let high = -Infinity;
    for (let f = 0; f < tune.frameCount; f++) {
        for (let v = 0; v < 3; v++) {
            const { note } = voiceAt(tune.frames, f, v, tune.clock);
            if (note !== null) {
                low = Math.min(low, note);
                high = Math.max(high, note);
            }
        }
    }
    return Number.isFinite(low) ? [Math.floor(low) - 6, Math.ceil(high) + 6] : [24, 108];
}

// Draws a new tune whole; the time it takes is measured as "regthaw: first drawing".
function showTune(result) {
    const started = performance.now();
    view.tune = result;
    view.cursor = 0;
    $("zoom").value = "0";
    $("scroll").value = "0";
    [view.lowNote, view.highNote] = noteRangeOf(result);
    $("views").hidden = false;
    fit();
    drawCosts();
    performance.measure("regthaw: first drawing", { start: started, end: performance.now() });
}

$("roll").addEventListener("mousemove", (event) => listening.playing || onPointer(event));
$("roll").addEventListener("click", onClick);
$("costs").addEventListener("mousemove", onCostPointer);
$("roll").addEventListener("keydown", onKey);
$("zoom").addEventListener("input", fit);
$("scroll").addEventListener("input", fit);
window.addEventListener("resize", () => view.tune && (fit(), drawCosts()));

// ---- Listening: the tune played by the library's renderer in an audio worklet (player.js),
// which says what it plays; the cursor follows it.

const listening = {
    context: null,  // the AudioContext, made at the first play
    node: null,     // the worklet's node, made for the tune and the settings it plays
    playing: false,
    levels: null,   // the voices' levels (peak A, B, C, then RMS) of the frame heard
    scope: null,    // each voice's last samples alone
    pressed: null,  // when play was pressed, until the worklet says that it plays
};

// The worklet's source, as a module that an AudioContext loads once: a data URL, which a
// page opened from the disk may load too (a blob URL of such a page may not).
function base64Of(text) {
    const bytes = new TextEncoder().encode(text);
    let binary = "";
    for (let at = 0; at < bytes.length; at += 0x8000) {
        binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
    }
    return btoa(binary);
}
const playerSource = `data:text/javascript;base64,${base64Of($("player-source").textContent)}`;
const loaded = new WeakMap(); // each context's loading of the worklet

// The loop frame where the tune's file says where it loops (as regsound --loops takes it).
function loopFrameOf(tune) {
    const loops = ["YM3b", "YM5!", "YM6!", "VTX"].includes(tune.format) ||
        (tune.format === "VGM" && tune.loopFrame !== 0);
    return loops && tune.loopFrame < tune.frameCount ? tune.loopFrame : null;
}

// The voices muted: bit v, voice v, muted or not soloed where any is.
function muteMask() {
    const soloed = ["a", "b", "c"].map((v) => $(`solo-${v}`).checked);
    const any = soloed.some((s) => s);
    return ["a", "b", "c"].reduce((mask, v, k) =>
        mask | (($(`mute-${v}`).checked || (any && !soloed[k])) ? 1 << k : 0), 0);
}

// How the tune plays: the chip, the stereo and the loop chosen, the voices muted.
function playSettings(tune, sampleRate) {
    return { sampleRate, clock: tune.clock, rate: tune.rate, chip: $("chip").value,
        output: $("stereo").value, loopFrame: $("loop").checked ? loopFrameOf(tune) : null,
        mute: muteMask() };
}

// A worklet node in context that plays tune with settings from frame on.
async function playerNode(context, tune, settings, frame = 0) {
    if (!loaded.has(context)) loaded.set(context, context.audioWorklet.addModule(playerSource));
    await loaded.get(context);
    const module = await compiled;
    return new AudioWorkletNode(context, "regthaw-player", { numberOfInputs: 0,
        numberOfOutputs: 1, outputChannelCount: [settings.output === "mono" ? 1 : 2],
        processorOptions: { module, frames: tune.frames, settings, frame } });
}

// The controls' defaults for a tune: the chip as regsound chooses it, stereo ABC, its loop.
function offerListening(tune) {
    $("chip").value = /^YM/.test(tune.format) || tune.format === "packed register dump" ? "ym" : "ay";
    $("stereo").value = "abc";
    const loop = loopFrameOf(tune);
    $("loop").checked = loop !== null;
    $("loop").disabled = loop === null;
    $("loop-frame").textContent = loop === null ? "(none)" : String(loop);
    for (const v of ["a", "b", "c"]) $(`mute-${v}`).checked = $(`solo-${v}`).checked = false;
}

function stopListening() {
    listening.node?.disconnect();
    listening.node = null;
    listening.playing = false;
    listening.levels = null;
    $("play").textContent = "Play";
}

// Starts the tune from the cursor, or pauses and resumes it.
async function togglePlay() {
    if (!view.tune) return;
    if (!listening.context) listening.context = new AudioContext({ sampleRate: 48000 });
    const context = listening.context;
    if (listening.playing) {
        listening.playing = false;
        $("play").textContent = "Play";
        await context.suspend();
        return;
    }
    listening.playing = true;
    $("play").textContent = "Pause";
    // From here to the worklet's first word is measured as "regthaw: playback started".
    listening.pressed = performance.now();
    if (!listening.node) await restartAt(view.cursor);
    await context.resume();
}

// A new node for the settings chosen now, playing from frame.
async function restartAt(frame) {
    const context = listening.context;
    const node = await playerNode(context, view.tune, playSettings(view.tune, context.sampleRate), frame);
    listening.node?.disconnect();
    listening.node = node;
    node.port.onmessage = ({ data }) => heard(node, data);
    node.connect(context.destination);
}

// What the worklet says it plays: the cursor moves there, and the meters show its levels.
function heard(node, data) {
    if (node !== listening.node || data.type !== MESSAGE.playing) return;
    listening.levels = data.levels;
    listening.scope = data.scope;
    if (listening.pressed !== null) {
        performance.measure("regthaw: playback started", { start: listening.pressed, end: performance.now() });
        listening.pressed = null;
    }
    if (listening.playing) {
        view.cursor = data.frame;
        requestAnimationFrame(() => {
            followCursor();
            drawMeters();
            drawScope();
        });
    }
    if (data.ended) stopListening();
}

// Plays on from frame, where a tune is playing or paused.
function seekTo(frame) {
    listening.node?.port.postMessage({ type: MESSAGE.seek, frame });
}

// Each voice's oscilloscope: its last samples alone, a row each.
function drawScope() {
    const scope = $("scope");
    const g = sized(scope);
    const { width, height } = scope;
    g.clearRect(0, 0, width, height);
    if (!listening.scope) return;
    const row = height / 3;
    for (let v = 0; v < 3; v++) {
        const trace = listening.scope[v];
        g.strokeStyle = COLOURS[VOICES[v]];
        g.lineWidth = window.devicePixelRatio || 1;
        g.beginPath();
        for (let k = 0; k < trace.length; k++) {
            const x = k / (trace.length - 1) * width;
            const y = (v + 0.5) * row - trace[k] * row * 0.6;
            if (k === 0) g.moveTo(x, y);
            else g.lineTo(x, y);
        }
        g.stroke();
    }
}

// Each voice's level: its RMS as a bar, its peak as a line.
function drawMeters() {
    const meters = $("meters");
    const g = sized(meters);
    const { width, height } = meters;
    g.clearRect(0, 0, width, height);
    if (!listening.levels) return;
    const row = height / 3;
    for (let v = 0; v < 3; v++) {
        g.fillStyle = COLOURS[VOICES[v]];
        g.fillRect(0, v * row + 1, Math.round(listening.levels[3 + v] * width), row - 2);
        g.fillRect(Math.round(listening.levels[v] * (width - 2)), v * row + 1, 2, row - 2);
    }
}

$("play").addEventListener("click", togglePlay);
document.addEventListener("keydown", (event) => {
    const typing = ["INPUT", "SELECT", "TEXTAREA", "BUTTON"].includes(event.target.tagName);
    if (event.key === " " && !typing && view.tune) {
        event.preventDefault();
        togglePlay();
    }
});
for (const v of ["a", "b", "c"]) {
    for (const id of [`mute-${v}`, `solo-${v}`]) {
        $(id).addEventListener("change", () =>
            listening.node?.port.postMessage({ type: MESSAGE.mute, mask: muteMask() }));
    }
}
// Another chip, stereo or loop: a new node, from where the tune is.
for (const id of ["chip", "stereo", "loop"]) {
    $(id).addEventListener("change", () => listening.node && restartAt(view.cursor));
}
