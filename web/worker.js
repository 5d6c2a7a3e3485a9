// The page's worker: it holds the module and does what would keep the page from answering
// (reading, packing, decoding and measuring a tune of up to 65535 frames), one request at a
// time. Its code follows regthaw.js's in the worker's source.
/* global loadRegthaw, RegthawError */

let regthaw = null;

// What a file is: a tune that regfreeze reads, or else a packed dump. Its frames come frame
// after frame for drawing; its dump's section bits for the cost map.
function examine(file, name, options) {
    let tune = null;
    let tuneError = null;
    try {
        tune = regthaw.freeze(file, options);
    } catch (error) {
        if (!(error instanceof RegthawError)) throw error;
        tuneError = error;
    }
    if (tune) {
        return {
            kind: "tune",
            ...tune,
            // The frames as packed, frame after frame: the dump's, decoded.
            frames: regthaw.decodeFrames(tune.dump),
            ym2: regthaw.toYm2(tune.dump),
            sectionBits: regthaw.sectionBits(tune.dump),
        };
    }
    try {
        const frames = regthaw.decodeFrames(file);
        return {
            kind: "dump",
            format: "packed register dump",
            frameCount: frames.length / 14,
            clock: 2000000,
            rate: 50,
            loopFrame: 0,
            chip: "",
            text: [],
            dropped: [],
            frames,
            dump: file,
            ym2: regthaw.toYm2(file),
            sectionBits: regthaw.sectionBits(file),
        };
    } catch (error) {
        if (!(error instanceof RegthawError)) throw error;
        // Neither: the line of the tool whose file it looks like.
        const dumpLike = /\.prd$/i.test(name) || tuneError.message.startsWith("Source is not a YM file");
        return { kind: "error", message: dumpLike ? error.message : tuneError.message };
    }
}

self.onmessage = async ({ data }) => {
    try {
        if (data.module) {
            regthaw = await loadRegthaw(data.module);
            self.postMessage({ ready: true, version: regthaw.version });
            return;
        }
        const result = examine(data.file, data.name, data.options);
        const transfer = result.frames ? [result.frames.buffer] : [];
        self.postMessage({ id: data.id, result }, transfer);
    } catch (error) {
        self.postMessage({ id: data.id, result: { kind: "error", message: String(error) } });
    }
};
