// The page's audio worklet: plays a tune on the library's renderer (regthaw.js's
// startPlayer) block by block, as the audio thread asks for them, and says what it plays.
// It is made with the tune (processorOptions: the compiled module, the frames, the
// settings and the frame to start from); the page seeks and mutes it through its port.
import { MESSAGE } from "./protocol.js";
import { startPlayer } from "./regthaw.js";

// How often it says what it plays: every this many blocks of 128 samples (about 85 ms at 48
// kHz; the page draws between); and the samples of each voice that it sends for the page's
// oscilloscopes.
const TELL_EVERY = 32;
const SCOPE_SAMPLES = 512;

class RegthawPlayer extends AudioWorkletProcessor {
    constructor({ processorOptions: { module, frames, settings, frame } }) {
        super();
        this.player = startPlayer(module, frames, settings);
        // Each voice alone, for the oscilloscopes: a second renderer of the same frames.
        this.scope = startPlayer(module, frames, { ...settings, output: "voices", mute: 0 });
        this.voices = [0, 1, 2].map(() => new Float32Array(128));
        this.traces = [0, 1, 2].map(() => new Float32Array(SCOPE_SAMPLES));
        if (frame > 0) this.seek(frame);
        this.blocks = 0;
        this.playing = true;
        this.port.onmessage = ({ data }) => {
            if (data.type === MESSAGE.seek) {
                this.seek(data.frame);
                this.playing = true;
                this.tell();
            } else if (data.type === MESSAGE.mute) {
                this.player.mute(data.mask);
            }
        };
    }

    seek(frame) {
        this.player.seek(frame);
        this.scope.seek(frame);
    }

    tell() {
        this.port.postMessage({ type: MESSAGE.playing, frame: this.player.frame,
            levels: this.player.levels(), scope: this.traces.map((trace) => trace.slice()),
            ended: !this.playing });
    }

    process(inputs, outputs) {
        const playing = this.player.fill(outputs[0]);
        const block = outputs[0][0].length;
        if (this.voices[0].length !== block) this.voices = [0, 1, 2].map(() => new Float32Array(block));
        this.scope.fill(this.voices);
        for (let v = 0; v < 3; v++) {
            this.traces[v].copyWithin(0, block);
            this.traces[v].set(this.voices[v], SCOPE_SAMPLES - block);
        }
        // It tells at once that it plays, then every TELL_EVERY blocks.
        if (++this.blocks % TELL_EVERY === 1 || playing !== this.playing) {
            this.playing = playing;
            this.tell();
        }
        return true;
    }
}

registerProcessor("regthaw-player", RegthawPlayer);
