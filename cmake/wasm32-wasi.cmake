# Cross-compiling for WebAssembly with Debian's clang 14 and its wasi-libc, libc++ and
# compiler runtime for wasm32: the library and the tune readers become one module with no
# imports, which a page loads with WebAssembly.instantiate.
#   cmake --preset web     (or -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake)
set(CMAKE_SYSTEM_NAME Generic) # CMake 3.25 has no WASI platform of its own
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# Nothing can run here, so CMake's checks of the compilers only compile.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi /usr/include/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# 128-bit vectors, which current Chromium, Firefox and Safari all run.
set(CMAKE_C_FLAGS_INIT "-msimd128")
set(CMAKE_CXX_FLAGS_INIT "-msimd128")
