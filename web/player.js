// The page's audio worklet: plays a tune on the library's renderer (regthaw.js's
// startPlayer) block by block, as the audio thread asks for them, and says what it plays.
// It is made with the tune (processorOptions: the compiled module, the frames, the
// settings and the frame to start from); the page seeks and mutes it through its port.
import { MESSAGE } from "./protocol.js";
import { startPlayer } from "./regthaw.js";

// How often it says what it plays: every this many blocks of 128 samples (about 85 ms at 48
// kHz; the page draws between).
const TELL_EVERY = 32;

class RegthawPlayer extends AudioWorkletProcessor {
    constructor({ processorOptions: { module, frames, settings, frame } }) {
        super();
        this.player = startPlayer(module, frames, settings);
        if (frame > 0) this.player.seek(frame);
        this.blocks = 0;
        this.playing = true;
        this.port.onmessage = ({ data }) => {
            if (data.type === MESSAGE.seek) {
                this.player.seek(data.frame);
                this.playing = true;
                this.tell();
            } else if (data.type === MESSAGE.mute) {
                this.player.mute(data.mask);
            }
        };
    }

    tell() {
        this.port.postMessage({ type: MESSAGE.playing, frame: this.player.frame,
            levels: this.player.levels(), ended: !this.playing });
    }

    process(inputs, outputs) {
        const playing = this.player.fill(outputs[0]);
        if (++this.blocks % TELL_EVERY === 0 || playing !== this.playing) {
            this.playing = playing;
            this.tell();
        }
        return true;
    }
}

registerProcessor("regthaw-player", RegthawPlayer);
