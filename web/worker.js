// The page's worker: it holds the module and does what would keep the page from answering
// (reading, packing, decoding and measuring a tune of up to 65535 frames, and rendering the
// WAV files that regsound writes of it), one request at a time. Its code follows regthaw.js's and protocol.js's in the worker's source.
import { MESSAGE } from "./protocol.js";
import { loadRegthaw, RegthawError } from "./regthaw.js";

let regthaw = null;

// Opens a file as the page shows it: what regthaw.open gives, or the tool's line.
function answer(id, file, options) {
    try {
        const result = regthaw.open(file, options);
        return [{ type: MESSAGE.opened, id, result },
            [result.frames.buffer, result.ym2.buffer]]; // the planes are the YM2 file's body
    } catch (error) {
        const message = error instanceof RegthawError ? error.message : String(error);
        return [{ type: MESSAGE.failed, id, message }, []];
    }
}

// A WAV file as regsound writes it, or the tool's line.
function sounded(id, file, options, settings) {
    try {
        const wav = regthaw.sound(file, options, settings);
        return [{ type: MESSAGE.sounded, id, wav }, [wav.buffer]];
    } catch (error) {
        const message = error instanceof RegthawError ? error.message : String(error);
        return [{ type: MESSAGE.failed, id, message }, []];
    }
}

self.onmessage = async ({ data }) => {
    if (data.type === MESSAGE.load) {
        regthaw = await loadRegthaw(data.module);
        self.postMessage({ type: MESSAGE.loaded, version: regthaw.version });
    } else if (data.type === MESSAGE.open) {
        self.postMessage(...answer(data.id, data.file, data.options));
    } else if (data.type === MESSAGE.sound) {
        self.postMessage(...sounded(data.id, data.file, data.options, data.settings));
    }
};
