# Makes the page's one file: index.html with its style, its worker's source (regthaw.js,
# its exports made plain declarations, then worker.js), its script and the module itself
# (base64) written into it, so that it works opened from the disk as well as served.
#   cmake -DSOURCE=web-folder -DWASM_BASE64=file -DOUT=index.html -P make_page.cmake
file(READ ${SOURCE}/index.html page)
file(READ ${SOURCE}/style.css style)
file(READ ${SOURCE}/regthaw.js library)
file(READ ${SOURCE}/worker.js worker)
file(READ ${SOURCE}/page.js script)
file(READ ${WASM_BASE64} wasm)
string(STRIP "${wasm}" wasm)
# In the worker, regthaw.js is a plain script: its exports are its declarations.
string(REGEX REPLACE "(^|\n)export " "\\1" library "${library}")
string(REPLACE "/* @STYLE@ */" "${style}" page "${page}")
string(REPLACE "/* @WORKER@ */" "${library}\n${worker}" page "${page}")
string(REPLACE "/* @PAGE@ */" "${script}" page "${page}")
string(REPLACE "@WASM@" "${wasm}" page "${page}")
file(WRITE ${OUT} "${page}")
