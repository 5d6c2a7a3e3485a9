// What the regthaw extension's parts share: the module's state (its types and its
// exceptions), Frames, raising the package's errors, and the one turn from planes to frames.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "regthaw.h"

inline constexpr Py_ssize_t registers = REGTHAW_REGISTER_COUNT;

// The module's state: the types that it makes and the exceptions that it raises, held by
// the module alone (module.cpp).
struct module_state {
    PyTypeObject* frames_type;
    PyTypeObject* decoder_type;
    PyTypeObject* audio_type;
    PyTypeObject* synth_type;
    PyObject* error_type;     // regthaw.Error
    PyObject* truncated_type; // regthaw.TruncatedError
};

extern PyModuleDef regthaw_module;

// The state of the module, and of the module whose type an object is.
module_state* state_of(PyObject* module);
module_state* state_of_type(PyTypeObject* type);

// Raises an exception of type (regthaw.Error where null), status in .status and, where
// given, frames in .frames and a decoder's blocks in .blocks; returns null.
PyObject* raise_named(const module_state* state, const char* status, PyObject* type = nullptr,
                      PyObject* frames = nullptr, PyObject* blocks = nullptr);
// The same for a library status, named as the library names it.
PyObject* raise_status(const module_state* state, int status, PyObject* type = nullptr,
                       PyObject* frames = nullptr, PyObject* blocks = nullptr);

// A read-only table of rows (shape[0]) of items (shape[1]) that the buffer protocol hands
// out: Frames' bytes, Audio's floats.
struct table_view {
    void* data;
    Py_ssize_t itemsize;
    const char* format;
    Py_ssize_t* shape;   // 2
    Py_ssize_t* strides; // 2, in bytes
};

// Fills view for the buffer protocol with table, of self, as flags ask (a 1-D view of all
// its items where they ask for no shape); refuses a writable view with refusal. Returns 0,
// or -1 with an exception set.
int read_only_view(PyObject* self, Py_buffer* view, int flags, const table_view& table,
                   const char* refusal);

// ---- Frames (frames.cpp): N frames of 14 registers, frame after frame, as an (N, 14)
// uint8 buffer.
struct frames_object {
    PyObject ob_base; // PyObject_HEAD
    Py_ssize_t count;
    std::uint8_t* rows; // count * 14 bytes, frame after frame; owned unless base is set
    PyObject* base;     // the Frames whose rows a slice shares, held; null when owned
    Py_ssize_t shape[2];
    Py_ssize_t strides[2];
};

// The Frames type, made for module.
PyTypeObject* make_frames_type(PyObject* module);
// New Frames of count frames, their bytes unset; null (an exception set) when memory runs out.
frames_object* new_frames(const module_state* state, Py_ssize_t count);

// Frame f's 14 values, frame after frame in rows, from planes[r][f], for count frames: the one
// turn from planes (as the library's streaming decoder and the readers hold frames) to frames.
void rows_from_planes(const std::uint8_t* const planes[REGTHAW_REGISTER_COUNT], std::size_t count,
                      std::uint8_t* rows);

// The rows of any (N, 14) buffer of bytes or sequence of 14 values each, frame after frame,
// into rows; false (an exception set) where they are not frames.
bool rows_of(PyObject* frames, std::vector<std::uint8_t>& rows, Py_ssize_t& count);

// The module's functions over Frames: decode, encode, to_ym2 (frames.cpp).
PyObject* decode(PyObject* module, PyObject* data);
PyObject* encode(PyObject* module, PyObject* frames);
PyObject* to_ym2(PyObject* module, PyObject* frames);

// ---- Decoder (decoder.cpp): the streaming decoder, a block at a time.
PyTypeObject* make_decoder_type(PyObject* module);

// ---- Reading (reading.cpp): _read(data, clock_hz, rate_hz), a tune's parts.
PyObject* read_tune(PyObject* module, PyObject* args);

// ---- Sound (sound.cpp): Audio, and _render(frames, clock, rate, sample_rate, chip, output).
PyTypeObject* make_audio_type(PyObject* module);
PyTypeObject* make_synth_type(PyObject* module);
PyObject* render(PyObject* module, PyObject* args);
PyObject* chip_trace(PyObject* module, PyObject* args);
