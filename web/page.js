// The page: opens a file, has the worker read it with the module, says what it is, offers
// the packed dump and the raw YM2 file, and draws the tune (each voice's exact notes, its
// volume, the envelope, the noise and the mixer) and where the packed dump's bits go.
import { MESSAGE } from "./protocol.js";

const VOICES = ["A", "B", "C"];
// The lanes' colours, which the page's tests look for.
const COLOURS = { A: "rgb(31, 119, 180)", B: "rgb(255, 127, 14)", C: "rgb(44, 160, 44)",
    noise: "rgb(214, 39, 40)", envelope: "rgb(148, 103, 189)", restart: "rgb(0, 0, 0)",
    cursor: "rgb(250, 170, 0)", grid: "rgb(230, 230, 230)" };
const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const $ = (id) => document.getElementById(id);

// ---- The worker, made from the page's own text, so that the page works from the disk too.

const worker = new Worker(URL.createObjectURL(
    new Blob([$("worker-source").textContent], { type: "text/javascript" })));
let nextRequest = 0;
const waiting = new Map(); // each request's answer, by its id
const ready = (async () => {
    const bytes = Uint8Array.from(atob(REGTHAW_WASM_BASE64), (c) => c.charCodeAt(0));
    const module = await WebAssembly.compile(bytes);
    return new Promise((resolve) => {
        worker.onmessage = ({ data }) => {
            if (data.type === MESSAGE.loaded) {
                resolve(data.version);
            } else if (data.type === MESSAGE.opened || data.type === MESSAGE.failed) {
                waiting.get(data.id)?.(data);
                waiting.delete(data.id);
            }
        };
        worker.postMessage({ type: MESSAGE.load, module });
    });
})();

// The worker's answer to opening file: MESSAGE.opened with its result, or MESSAGE.failed.
function ask(file, options) {
    const id = nextRequest++;
    return new Promise((resolve) => {
        waiting.set(id, resolve);
        worker.postMessage({ type: MESSAGE.open, id, file, options }, [file.buffer]);
    });
}

// ---- Opening a file.

let opened = null; // { bytes, name }

async function open(bytes, name) {
    opened = { bytes, name };
    await examine();
}

async function examine() {
    if (!opened) return;
    // The fields' text as typed, which the module takes as regfreeze takes its options.
    const options = { clock: $("clock").value.trim(), rate: $("rate").value.trim() };
    say(`Reading ${opened.name}…`);
    await ready;
    const answer = await ask(opened.bytes.slice(), options);
    if (answer.type === MESSAGE.failed) {
        // The tools' one line, and nothing else changes.
        say(`${opened.name}: ${answer.message}`, true);
        return;
    }
    const result = answer.result;
    say(`${opened.name}: ${result.frameCount} frames.`);
    describe(result);
    offer(result);
    showTune(result);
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

// Voice v in frame f: its note where it sounds (null where silent), its volume (16: the
// envelope), and whether its noise is on.
function voiceAt(frames, f, v, clock) {
    const at = 14 * f;
    const period = frames[at + 2 * v] | (frames[at + 2 * v + 1] & 0x0f) << 8;
    const level = frames[at + 8 + v];
    const volume = level & 0x10 ? 16 : level & 0x0f;
    const toneOn = ((frames[at + 7] >> v) & 1) === 0;
    const noiseOn = ((frames[at + 7] >> (3 + v)) & 1) === 0;
    const sounds = toneOn && period > 0 && volume > 0;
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

// The lanes' names at their left, the octaves' at the right.
function drawNames(g, width, height, noteY) {
    const scale = window.devicePixelRatio || 1;
    g.fillStyle = "rgb(90, 90, 90)";
    g.font = `${Math.round(11 * scale)}px sans-serif`;
    for (const [lane, name] of [["notes", "notes"], ["volume", "volume A B C"],
        ["envelope", "envelope"], ["noise", "noise"], ["mixer", "tone / noise A B C"]]) {
        g.fillText(name, 4, LANES[lane][0] * height + 12 * scale);
    }
    g.textAlign = "right";
    for (let c = Math.ceil(view.lowNote / 12) * 12; c <= view.highNote; c += 12) {
        g.fillText(`C${c / 12 - 1}`, width - 4, Math.round(noteY(c)) - 2);
    }
    g.textAlign = "left";
}

// The frames in view, drawn pixel by pixel into one image (a whole tune is 65535 frames),
// then the lanes' names and the cursor over it.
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
    // Octave lines of the piano roll.
    for (let c = Math.ceil(view.lowNote / 12) * 12; c <= view.highNote; c += 12) {
        rect(0, noteY(c), width, 1, PIXELS.grid);
    }
    for (let f = view.first; f < last; f++) drawFrame(rect, bands, noteY, f, x(f), w);
    g.putImageData(image, 0, 0);
    drawNames(g, width, height, noteY);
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

// The cost map, each register's section of each block, and each register's total and share.
function drawCosts() {
    const costs = $("costs");
    const g = sized(costs);
    const { width, height } = costs;
    g.clearRect(0, 0, width, height);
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
            g.fillRect(Math.floor(b / blocks * width), r / 14 * height,
                Math.max(1, Math.ceil(width / blocks)), height / 14 - 1);
        }
    }
    const all = 16 + totals.reduce((a, b) => a + b, 0);
    const rows = totals.map((t, r) => [`${r}`, t, t / all]);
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

// The pointer over the roll moves the cursor to its frame.
function onPointer(event) {
    if (!view.tune) return;
    const roll = $("roll");
    const scale = roll.width / roll.clientWidth;
    view.cursor = Math.min(view.tune.frameCount - 1,
        view.first + Math.floor(event.offsetX * scale * view.perPixel));
    draw();
}

// The arrow keys move the cursor (by 128 with shift, or page up and down), + and - zoom.
function onKey(event) {
    if (!view.tune) return;
    const steps = { ArrowLeft: -1, ArrowRight: 1, PageUp: -128, PageDown: 128 };
    if (event.key in steps) {
        const step = steps[event.key] * (event.shiftKey ? 128 : 1);
        view.cursor = Math.max(0, Math.min(view.tune.frameCount - 1, view.cursor + step));
        if (view.cursor < view.first || view.cursor >= view.first + visibleFrames()) {
            $("scroll").value = String(Math.max(0, view.cursor - Math.floor(visibleFrames() / 2)));
            fit();
        } else {
            draw();
        }
    } else if (event.key === "+" || event.key === "-") {
        $("zoom").value = String(Number($("zoom").value) + (event.key === "+" ? 10 : -10));
        fit();
    } else {
        return;
    }
    event.preventDefault();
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

$("roll").addEventListener("mousemove", onPointer);
$("roll").addEventListener("keydown", onKey);
$("zoom").addEventListener("input", fit);
$("scroll").addEventListener("input", fit);
window.addEventListener("resize", () => view.tune && (fit(), drawCosts()));
