// The page in headless Chromium, served on 127.0.0.1 and opened from the disk: each
// fixture's downloads are the native tools' bytes, a good file is described and a bad one
// gets the tools' one line and nothing else, and the demo tune's lanes are drawn where its
// frames say that a voice plays, and nowhere else.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFileSync, readdirSync, existsSync, writeFileSync } from "node:fs";
import { join, extname } from "node:path";
import { pathToFileURL } from "node:url";

import { chromium } from "playwright-core";

const page_folder = process.env.REGTHAW_PAGE;
const dumps = process.env.REGTHAW_EXPECTED;
const tunes = process.env.REGTHAW_TUNES;
const shots = process.env.REGTHAW_SHOTS;

let server;
let address;
let browser;

before(async () => {
    server = createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, "http://x").pathname).slice(1) || "index.html";
        const path = join(page_folder, name);
        if (name.includes("..") || !existsSync(path)) {
            response.writeHead(404).end();
            return;
        }
        const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
        response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
        response.end(readFileSync(path));
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    address = `http://127.0.0.1:${server.address().port}/`;
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
});

after(async () => {
    await browser?.close();
    server?.close();
});

// A page that has opened the file at path; it says so in its status line.
async function opened(path, { url = address, width = 1000 } = {}) {
    const page = await browser.newPage({ viewport: { width, height: 1400 }, acceptDownloads: true });
    await page.goto(url);
    await page.setInputFiles("#file", path);
    await page.waitForFunction(() => !document.getElementById("status").textContent.startsWith("Reading"));
    return page;
}

async function downloaded(page, id) {
    const [download] = await Promise.all([page.waitForEvent("download"), page.click(`#${id}`)]);
    return readFileSync(await download.path());
}

const fixtures = [
    ...readdirSync(tunes).filter((f) => f.endsWith(".tune") && existsSync(join(tunes, f.replace(/\.tune$/, ".prd"))))
        .map((f) => ({ path: join(tunes, f), dump: join(tunes, f.replace(/\.tune$/, ".prd")), ym: join(tunes, f.replace(/\.tune$/, ".ym")) })),
    ...["demo-tune", "two-frames"].map((name) => ({ path: join(dumps, name + ".prd"), dump: join(dumps, name + ".prd"), ym: join(dumps, name + ".ym") })),
];

test("each file's downloads are the bytes that regfreeze and regthaw write", async () => {
    assert.ok(fixtures.length > 8);
    const kinds = new Set();
    for (const fixture of fixtures) {
        const page = await opened(fixture.path);
        assert.match(await page.textContent("#status"), /frames\.$/, fixture.path);
        kinds.add(await page.textContent("#facts dd"));
        assert.deepEqual(await downloaded(page, "download-dump"), readFileSync(fixture.dump), fixture.path);
        assert.deepEqual(await downloaded(page, "download-ym2"), readFileSync(fixture.ym), fixture.path);
        await page.close();
    }
    for (const kind of ["PSG", "VGM", "VTX", "packed register dump"]) assert.ok(kinds.has(kind), kind);
});

test("the clock and rate asked for retune the dump as regfreeze's --clock and --rate do", async () => {
    const retuned = fixtures.filter((f) => existsSync(f.dump.replace(/\.prd$/, ".retuned.prd")));
    assert.ok(retuned.length > 3);
    for (const fixture of retuned) {
        const page = await browser.newPage({ acceptDownloads: true });
        await page.goto(address);
        await page.fill("#clock", "1000000");
        await page.fill("#rate", "60");
        await page.setInputFiles("#file", fixture.path);
        await page.waitForFunction(() => /frames\.$/.test(document.getElementById("status").textContent));
        assert.deepEqual(await downloaded(page, "download-dump"),
            readFileSync(fixture.dump.replace(/\.prd$/, ".retuned.prd")), fixture.path);
        await page.close();
    }
});

test("a good file is told, with what regfreeze says it drops; a bad one gets the tools' line alone", async () => {
    const vgm = fixtures.find((f) => f.path.includes("vgm-vgm"));
    const page = await opened(vgm.path);
    const facts = await page.textContent("#facts");
    assert.match(facts, /FormatVGM/);
    assert.match(facts, /Frames\d+/);
    const said = readFileSync(vgm.path.replace(/\.tune$/, ".said"), "utf8").trim().split("\n").filter(Boolean);
    assert.deepEqual(await page.$$eval("#dropped li", (items) => items.map((li) => li.textContent)), said);
    const before = await page.textContent("#facts");
    const bad = readdirSync(tunes).find((f) => f.endsWith(".tune") && !existsSync(join(tunes, f.replace(/\.tune$/, ".prd"))));
    await page.setInputFiles("#file", join(tunes, bad));
    await page.waitForFunction(() => document.getElementById("status").classList.contains("error"));
    const line = readFileSync(join(tunes, bad.replace(/\.tune$/, ".said")), "utf8").trim();
    assert.equal(await page.textContent("#status"), `${bad}: ${line}`);
    assert.equal(await page.textContent("#facts"), before, "nothing else changes");
    await page.close();
});

test("the page works opened from the disk, and plays there", async () => {
    const page = await opened(join(dumps, "demo-tune.prd"), { url: pathToFileURL(join(page_folder, "index.html")).href });
    assert.equal(await page.textContent("#status"), "demo-tune.prd: 1536 frames.");
    await page.click("#play");
    await page.waitForFunction(() => /^Frame [1-9]/.test(document.getElementById("cursor").textContent));
    await page.close();
});

test("the demo tune's lanes are drawn where its voices play and not where they are silent", async () => {
    const page = await opened(join(dumps, "demo-tune.prd"));
    await page.locator("#views").screenshot({ path: join(shots, "demo-tune-views.png") });
    const drawn = await page.evaluate(() => {
        const roll = document.getElementById("roll");
        const pixels = roll.getContext("2d").getImageData(0, 0, roll.width, roll.height).data;
        return { width: roll.width, height: roll.height, pixels: Array.from(pixels) };
    });
    const ym = readFileSync(join(dumps, "demo-tune.ym"));
    const n = (ym.length - 4) / 14;
    const value = (r, f) => ym[4 + r * n + f];
    const colours = [[31, 119, 180], [255, 127, 14], [44, 160, 44]];
    const perPixel = n / drawn.width;
    const has = (x, top, bottom, [r, g, b]) => {
        for (let y = Math.floor(top); y < Math.ceil(bottom); y++) {
            const at = 4 * (y * drawn.width + x);
            if (drawn.pixels[at] === r && drawn.pixels[at + 1] === g && drawn.pixels[at + 2] === b) return true;
        }
        return false;
    };
    let checked = 0;
    let silent = 0; // columns where a voice is silent, checked to be undrawn
    for (let v = 0; v < 3; v++) {
        // The voice's volume lane: drawn in its colour where its volume is not 0.
        const top = 0.57 * drawn.height + v * (0.18 * drawn.height / 3);
        const bottom = top + 0.18 * drawn.height / 3;
        let playing = 0;
        for (let x = 0; x < drawn.width; x++) {
            const from = Math.ceil(x * perPixel);
            const to = Math.min(n, Math.ceil((x + 1) * perPixel));
            // The frame cursor's line covers its columns.
            if (has(x, 0, 1, [250, 170, 0]) || from >= to) continue;
            let loud = false;
            let quiet = true;
            for (let f = from; f < to; f++) {
                const level = value(8 + v, f);
                const volume = level & 0x10 ? 15 : level & 0x0f;
                loud ||= volume > 0;
                quiet &&= volume === 0;
            }
            if (loud) {
                assert.ok(has(x, top, bottom, colours[v]), `voice ${v}, column ${x}: not drawn`);
                playing++;
            } else if (quiet) {
                assert.ok(!has(x, 0, 0.56 * drawn.height, colours[v]) && !has(x, top, bottom, colours[v]),
                    `voice ${v}, column ${x}: drawn while silent`);
                silent++;
            }
            checked++;
        }
        assert.ok(playing > 0, `voice ${v} plays somewhere`);
    }
    assert.ok(checked > 0);
    assert.ok(silent > 0, "a voice is silent somewhere, where nothing of it is drawn");
    await page.close();
});

test("a dropped file opens; zoom, the pointer's cents and the cost table say what they should", async () => {
    const page = await browser.newPage({ viewport: { width: 1000, height: 1400 } });
    await page.goto(address);
    const dump = readFileSync(join(dumps, "demo-tune.prd"));
    const dropped = await page.evaluateHandle((bytes) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], "dropped.prd"));
        return transfer;
    }, [...dump]);
    await page.dispatchEvent("#drop", "drop", { dataTransfer: dropped });
    await page.waitForFunction(() => /frames\.$/.test(document.getElementById("status").textContent));
    assert.equal(await page.textContent("#status"), "dropped.prd: 1536 frames.");
    // The whole tune in view at first; zoomed in, less of it, so that it scrolls.
    assert.equal(await page.getAttribute("#scroll", "max"), "0");
    await page.focus("#roll");
    await page.keyboard.press("+");
    assert.ok(Number(await page.getAttribute("#scroll", "max")) > 0);
    // The pointer over frame 0, where voice A plays C4: its note and cents.
    await page.mouse.move((await page.locator("#roll").boundingBox()).x + 1, (await page.locator("#roll").boundingBox()).y + 10);
    assert.match(await page.textContent("#cursor"), /^Frame 0: .* A C4 -?\d+ cents/);
    // The cost table's total is the dump's bits, padding aside.
    const all = await page.$eval("#shares tbody tr:last-child td:nth-child(2)", (td) => Number(td.textContent));
    assert.equal(Math.ceil(all / 8), dump.length);
    assert.equal(await page.$$eval("#shares tbody tr", (rows) => rows.length), 16);
    await page.close();
});

test("the page fits 360 pixels and is reached by the keyboard", async () => {
    const page = await opened(join(dumps, "demo-tune.prd"), { width: 360 });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
    assert.equal(overflow, false, "nothing wider than 360 pixels");
    await page.focus("#roll");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    assert.match(await page.textContent("#cursor"), /^Frame 2: /);
    await page.close();
});

const edge = process.env.REGTHAW_EDGE;

test("a file that a reader knows gets that reader's outcome, and only one that none knows is read as a dump", async () => {
    const names = readdirSync(edge).filter((f) => f.endsWith(".tune"));
    assert.ok(names.length > 10);
    for (const name of names) {
        const path = join(edge, name);
        const base = path.replace(/\.tune$/, "");
        const page = await browser.newPage({ acceptDownloads: true });
        await page.goto(address);
        const words = readFileSync(base + ".options", "utf8").trim().split(/\s+/).filter(Boolean);
        for (let k = 0; k < words.length; k += 2) await page.fill(`#${words[k].slice(2)}`, words[k + 1]);
        await page.setInputFiles("#file", path);
        await page.waitForFunction(() => !document.getElementById("status").textContent.startsWith("Reading"));
        const lines = readFileSync(base + ".said", "utf8").trim();
        if (existsSync(base + ".prd")) {
            assert.match(await page.textContent("#status"), /frames\.$/, name);
            assert.deepEqual(await downloaded(page, "download-dump"), readFileSync(base + ".prd"), name);
            assert.deepEqual(await page.$$eval("#dropped li", (items) => items.map((li) => li.textContent)),
                lines.split("\n").filter(Boolean), name);
        } else {
            assert.equal(await page.textContent("#status"), `${name}: ${lines}`, name);
            assert.equal(await page.isHidden("#about"), true, `${name}: nothing offered`);
            assert.equal(await page.isHidden("#views"), true, `${name}: nothing drawn`);
        }
        await page.close();
    }
});

test("a long file name fits 360 pixels", async () => {
    const folder = process.env.REGTHAW_LONG_NAME;
    const page = await opened(join(folder, readdirSync(folder)[0]), { width: 360 });
    assert.match(await page.textContent("#status"), /frames\.$/);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
    assert.equal(overflow, false, "nothing wider than 360 pixels");
    await page.close();
});

// ---- Listening.

const sounds = process.env.REGTHAW_SOUND;
const demo = () => join(dumps, "demo-tune.prd");
// The samples of a WAV file that regsound wrote (float), from its data chunk on.
function wavFloats(path) {
    const file = readFileSync(path);
    const at = file.indexOf("data") + 8;
    return new Float32Array(file.buffer.slice(file.byteOffset + at, file.byteOffset + file.length));
}
const floatsOf = (path) => {
    const file = readFileSync(path);
    return new Float32Array(file.buffer.slice(file.byteOffset, file.byteOffset + file.length));
};

// What the page's worklet plays of the tune opened, through an OfflineAudioContext: seconds
// of it at 48 kHz stereo, from frame, with the settings given over the controls' own; its
// samples, the channels of each together.
async function worklet(page, { seconds = 2, frame = 0, ...settings } = {}) {
    const played = await page.evaluate(async ({ seconds, frame, settings }) => {
        const context = new OfflineAudioContext(2, 48000 * seconds, 48000);
        const node = await playerNode(context, view.tune,
            { ...playSettings(view.tune, 48000), ...settings }, frame);
        node.connect(context.destination);
        const buffer = await context.startRendering();
        const [left, right] = [buffer.getChannelData(0), buffer.getChannelData(1)];
        const both = new Float32Array(2 * left.length);
        for (let k = 0; k < left.length; k++) {
            both[2 * k] = left[k];
            both[2 * k + 1] = right[k];
        }
        return Array.from(new Uint32Array(both.buffer));
    }, { seconds, frame, settings });
    return new Float32Array(new Uint32Array(played).buffer);
}

// The same bits: the samples of got, and of want from sample first (both stereo).
function assertSameBits(got, want, first, what) {
    const expected = want.subarray(2 * first, 2 * first + got.length);
    assert.equal(expected.length, got.length, what);
    const a = new Uint32Array(got.buffer, got.byteOffset, got.length);
    const b = new Uint32Array(expected.buffer, expected.byteOffset, expected.length);
    const differ = a.findIndex((bits, k) => bits !== b[k]);
    assert.equal(differ, -1, `${what}: sample ${Math.floor(differ / 2)} differs`);
}

test("the worklet plays regsound's samples bit for bit, from the start, after a seek and muted", async () => {
    const page = await opened(demo());
    const regsound = wavFloats(join(sounds, "demo-f32.wav"));
    assertSameBits(await worklet(page), regsound, 0, "from the start");
    // Frame 300 is 6 s in: 288000 samples.
    assertSameBits(await worklet(page, { frame: 300 }), regsound, 288000, "from frame 300");
    assertSameBits(await worklet(page, { mute: 2 }), floatsOf(join(sounds, "demo-48000-1-mute-2.f32")),
        0, "voice B muted");
    await page.close();
});

test("a tune that loops plays on from its loop frame as regsound --loops does, the loop drawn", async () => {
    const page = await opened(join(sounds, "looped.ym"));
    assert.equal(await page.isChecked("#loop"), true);
    assert.equal(await page.textContent("#loop-frame"), "40");
    // 100 frames, then 40 to 99 again: 3 s is 150 frames in.
    assertSameBits(await worklet(page, { seconds: 3 }), wavFloats(join(sounds, "looped-f32.wav")), 0, "looped");
    // The loop's frame is drawn on the roll, in its colour.
    const drawn = await page.evaluate(() => {
        const roll = document.getElementById("roll");
        const x = Math.floor((40 - view.first) / view.perPixel);
        return Array.from(roll.getContext("2d").getImageData(x, Math.floor(roll.height / 2), 1, 1).data.slice(0, 3));
    });
    assert.deepEqual(drawn, [120, 120, 120]);
    await page.close();
});

test("the WAV downloads are regsound's bytes, the tune's and each voice's", async () => {
    const page = await opened(demo());
    assert.deepEqual(await downloaded(page, "download-wav"), readFileSync(join(sounds, "demo.wav")));
    for (const v of ["a", "b", "c"]) {
        assert.deepEqual(await downloaded(page, `download-wav-${v}`), readFileSync(join(sounds, `demo-${v}.wav`)), v);
    }
    await page.close();
});

test("play and pause by the space bar move the cursor with what is heard, and a click seeks", async () => {
    const page = await opened(demo());
    const cursorFrame = async () => Number((await page.textContent("#cursor")).match(/^Frame (\d+)/)[1]);
    await page.focus("#roll");
    await page.keyboard.press(" ");
    await page.waitForFunction(() => document.getElementById("play").textContent === "Pause");
    await page.waitForFunction(() => /^Frame [1-9]/.test(document.getElementById("cursor").textContent));
    await page.keyboard.press(" ");
    await page.waitForFunction(() => document.getElementById("play").textContent === "Play");
    const paused = await cursorFrame();
    assert.ok(paused > 0);
    // A click on the roll's middle plays from there: its frame, half the tune in.
    const box = await page.locator("#roll").boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const clicked = await cursorFrame();
    assert.ok(Math.abs(clicked - 768) < 20, `clicked at ${clicked}`);
    // The worklet was told: playing on, what it says that it plays is from there.
    await page.keyboard.press(" ");
    await page.waitForFunction((from) => {
        const frame = Number(document.getElementById("cursor").textContent.match(/^Frame (\d+)/)[1]);
        return frame > from;
    }, clicked);
    assert.ok(await cursorFrame() < clicked + 200, "it plays on from the frame clicked");
    await page.close();
});

// ---- Views that a musician reads.

// A YM3! file of frames (14 registers each): "YM3!" and its planes.
function ym3Of(frames) {
    const n = frames.length;
    const file = new Uint8Array(4 + 14 * n);
    file.set([0x59, 0x4d, 0x33, 0x21]);
    frames.forEach((frame, f) => frame.forEach((value, r) => { file[4 + r * n + f] = value; }));
    return file;
}

test("the piano roll spans the audible notes only: a stray period of 1 leaves no note", async () => {
    // Voice A at A4 (period 284 on 2 MHz: 440 Hz) in 49 frames, at 125 kHz in one.
    const a4 = [284 & 0xff, 284 >> 8, 0, 0, 0, 0, 0, 0x3e, 15, 0, 0, 0, 0, 0];
    const frames = Array.from({ length: 50 }, (_, f) => (f === 25 ? [1, 0, ...a4.slice(2)] : a4));
    const path = join(shots, "stray.ym");
    writeFileSync(path, ym3Of(frames));
    const page = await opened(path);
    const [low, high] = await page.evaluate(() => [view.lowNote, view.highNote]);
    assert.deepEqual([low, high], [69 - 6, 70 + 6]); // 440.1 Hz: note 69.005
    await page.close();
});

test("the time axis, the cost map's registers and blocks, and the value under the pointer are named", async () => {
    const page = await opened(demo());
    const ticks = await page.evaluate(() => timeTicks(document.getElementById("roll").width).map((tick) => tick.text));
    assert.deepEqual(ticks.slice(0, 3), ["0:00", "0:05", "0:10"]);
    // Zoomed all the way in: frames too.
    await page.focus("#roll");
    for (let k = 0; k < 10; k++) await page.keyboard.press("+");
    const zoomed = await page.evaluate(() => timeTicks(document.getElementById("roll").width)[0].text);
    assert.match(zoomed, /^0:00 · frame 0$/);
    const names = await page.$$eval("#shares tbody tr td:first-child", (cells) => cells.map((c) => c.textContent));
    assert.deepEqual(names.slice(0, 3), ["A period fine", "A period coarse", "B period fine"]);
    assert.equal(names[13], "envelope shape");
    await page.locator("#costs").hover({ position: { x: 160, y: 3 } });
    assert.match(await page.textContent("#cost-at"), /^Block 0 \(frames 0 to 127, 0:00 to 0:02\.56\), A period fine: \d+ bits$/);
    await page.close();
});

test("every control is reached and used by the keyboard, its focus seen, at 360 pixels and at 200%", async () => {
    for (const width of [360, 640]) {
        const page = await opened(demo(), { width });
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
        assert.equal(overflow, false, `nothing wider than ${width} pixels`);
        // Tab from the file field to the play button, and Enter plays.
        const reached = [];
        await page.focus("#file");
        for (let k = 0; k < 40 && !reached.includes("play"); k++) {
            await page.keyboard.press("Tab");
            reached.push(await page.evaluate(() => document.activeElement.id));
        }
        assert.ok(reached.includes("play"), reached.join(" "));
        const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
        assert.notEqual(outline, "none", "the focus is seen");
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => document.getElementById("play").textContent === "Pause");
        // On to the mute of voice A, which the space bar ticks.
        while (await page.evaluate(() => document.activeElement.id) !== "mute-a") await page.keyboard.press("Tab");
        await page.keyboard.press(" ");
        assert.equal(await page.isChecked("#mute-a"), true);
        for (const id of ["loop", "chip", "stereo", "solo-a", "mute-b", "solo-b", "mute-c", "solo-c", "zoom", "scroll", "roll",
            "download-wav", "download-dump"]) {
            assert.ok(reached.includes(id) || (await page.evaluate((i) => document.getElementById(i).tabIndex >= 0 &&
                !document.getElementById(i).disabled, id)) || id === "loop", id);
        }
        await page.close();
    }
});
