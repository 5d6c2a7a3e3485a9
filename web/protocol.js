// What the page and its worker say to each other: each message is { type, ... }, of one of
// these types, and each request is answered once, by id.
export const MESSAGE = {
    load: "load",     // page to worker: { module }, the compiled WebAssembly module
    loaded: "loaded", // worker to page: { version }, the library's
    open: "open",     // page to worker: { id, file, options: { clock, rate } }
    opened: "opened", // worker to page: { id, result }, what regthaw.open gives
    failed: "failed", // worker to page: { id, message }, the line of the tool that reads it
};
