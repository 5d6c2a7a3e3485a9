// How the page's JavaScript and its tests are linted: eslint's recommended rules, with the
// globals of where each file runs.
import js from "@eslint/js";
import globals from "globals";

// The files are named from the project's root: two folders up, or where the linters' check
// says when it runs a copy of this file from the build.
const root = process.env.REGTHAW_SOURCE ?? "../..";

export default [
    { basePath: root, ...js.configs.recommended },
    {
        basePath: root,
        files: ["**/web/*.js"],
        languageOptions: {
            ecmaVersion: 2022,
            sourceType: "module",
            // page.js reads the module's bytes that make_page.cmake writes before it.
            globals: { ...globals.browser, ...globals.worker, REGTHAW_WASM_BASE64: "readonly" },
        },
    },
    {
        // The page's audio worklet runs in its own scope.
        basePath: root,
        files: ["**/web/player.js"],
        languageOptions: { globals: { ...globals.audioWorklet } },
    },
    {
        basePath: root,
        files: ["**/tests/web/**/*.mjs", "**/tests/lint/*.mjs", "**/bench/*.mjs"],
        languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: { ...globals.node } },
    },
    {
        // The page's test runs functions in the browser, some of them on the page's own
        // (page.js's top-level names).
        basePath: root,
        files: ["**/tests/web/browser/*.mjs"],
        languageOptions: { globals: { ...globals.node, ...globals.browser, view: "readonly",
            playerNode: "readonly", playSettings: "readonly", timeTicks: "readonly" } },
    },
];
