# Makes the page's one file: index.html with its style, its worker's source (regthaw.js,
# protocol.js, then worker.js), its audio worklet's (regthaw.js, protocol.js, then
# player.js), its script (protocol.js, then page.js) and the module itself
# (base64) written into it, so that it works opened from the disk as well as served. The
# JavaScript files are modules; written into one script, their imports go (what they import
# is written before them) and their exports are plain declarations.
#   cmake -DSOURCE=web-folder -DWASM_BASE64=file -DOUT=index.html -P make_page.cmake
file(READ ${SOURCE}/index.html page)
file(READ ${SOURCE}/style.css style)
foreach(module regthaw protocol worker player page)
    file(READ ${SOURCE}/${module}.js text)
    string(REGEX REPLACE "(^|\n)import [^\n]*;\n" "\\1" text "${text}")
    string(REGEX REPLACE "(^|\n)export " "\\1" text "${text}")
    set(js_${module} "${text}")
endforeach()
file(READ ${WASM_BASE64} wasm)
string(STRIP "${wasm}" wasm)
string(REPLACE "/* @STYLE@ */" "${style}" page_file "${page}")
string(REPLACE "/* @WORKER@ */" "${js_regthaw}\n${js_protocol}\n${js_worker}" page_file "${page_file}")
string(REPLACE "/* @PLAYER@ */" "${js_regthaw}\n${js_protocol}\n${js_player}" page_file "${page_file}")
string(REPLACE "/* @PAGE@ */" "${js_protocol}\n${js_page}" page_file "${page_file}")
string(REPLACE "@WASM@" "${wasm}" page_file "${page_file}")
file(WRITE ${OUT} "${page_file}")
