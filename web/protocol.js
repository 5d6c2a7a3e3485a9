// What the page, its worker and its audio worklet say to each other: each message is
// { type, ... }, of one of these types, and each request to the worker is answered once, by
// id.
export const MESSAGE = {
    load: "load",     // page to worker: { module }, the compiled WebAssembly module
    loaded: "loaded", // worker to page: { version }, the library's
    open: "open",     // page to worker: { id, file, options: { clock, rate } }
    opened: "opened", // worker to page: { id, result }, what regthaw.open gives
    failed: "failed", // worker to page: { id, message }, the line of the tool that reads it
    sound: "sound",   // page to worker: { id, file, options, settings }, a WAV file asked for
    sounded: "sounded", // worker to page: { id, wav }, regsound's bytes (or failed)
    // The page and its audio worklet (player.js):
    seek: "seek",       // page to worklet: { frame }, to play on from
    mute: "mute",       // page to worklet: { mask }, the voices muted (bit 0 A, 1 B, 2 C)
    playing: "playing", // worklet to page: { frame, levels, ended }, what it plays now
};
