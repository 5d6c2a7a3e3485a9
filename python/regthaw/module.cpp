// The regthaw package's extension, regthaw._regthaw: packed register dumps decoded into
// frames that Python and numpy view without a copy, encoded from frames, streamed, written
// as YM2 files, and tunes read, over libregthaw and the conversion. The module: its state,
// its functions, its exceptions, made when it is executed.
#include "extension.hpp"

module_state* state_of(PyObject* module) {
    return static_cast<module_state*>(PyModule_GetState(module));
}

module_state* state_of_type(PyTypeObject* type) {
    return state_of(PyType_GetModuleByDef(type, &regthaw_module));
}

PyObject* raise_named(const module_state* state, const char* status, PyObject* type,
                      PyObject* frames, PyObject* blocks) {
    type = type != nullptr ? type : state->error_type;
    PyObject* name = PyUnicode_FromString(status);
    PyObject* error = name != nullptr ? PyObject_CallOneArg(type, name) : nullptr;
    if (error != nullptr && PyObject_SetAttrString(error, "status", name) == 0 &&
        (frames == nullptr || PyObject_SetAttrString(error, "frames", frames) == 0) &&
        (blocks == nullptr || PyObject_SetAttrString(error, "blocks", blocks) == 0)) {
        PyErr_SetObject(type, error);
    }
    Py_XDECREF(error);
    Py_XDECREF(name);
    return nullptr;
}

PyObject* raise_status(const module_state* state, int status, PyObject* type, PyObject* frames,
                       PyObject* blocks) {
    return raise_named(state, regthaw_status_name(status), type, frames, blocks);
}

namespace {

PyMethodDef module_methods[] = {
    {"decode", decode, METH_O, "decode(data) -> Frames: a whole packed dump's frames."},
    {"encode", encode, METH_O,
     "encode(frames) -> bytes: the packed dump of (N, 14) frames, in the fewest bits."},
    {"to_ym2", to_ym2, METH_O, "to_ym2(frames) -> bytes: the raw YM2 file of the frames."},
    {"_read", read_tune, METH_VARARGS, "_read(data, clock_hz, rate_hz) -> dict: a tune's parts."},
    {"_trace", chip_trace, METH_VARARGS,
     "_trace(frames, clock_hz, rate_hz, chip, first_tick, ticks) -> bytes: 3 levels a tick."},
    {"_render", render, METH_VARARGS,
     "_render(frames, clock_hz, rate_hz, sample_rate, chip, output) -> Audio."},
    {nullptr, nullptr, 0, nullptr}};

// Makes the module's types and exceptions, into its state and its names.
int execute(PyObject* module) {
    module_state* state = state_of(module);
    state->frames_type = make_frames_type(module);
    state->decoder_type = make_decoder_type(module);
    state->audio_type = make_audio_type(module);
    state->synth_type = make_synth_type(module);
    state->error_type = PyErr_NewExceptionWithDoc(
        "regthaw.Error", "A library status; .status is its name.", nullptr, nullptr);
    state->truncated_type = PyErr_NewExceptionWithDoc(
        "regthaw.TruncatedError",
        "A dump cut short; .frames holds the frames decoded before (from a Decoder, those that\n"
        "the failing call decoded, also in .blocks as the call returns them).",
        state->error_type, nullptr);
    if (state->frames_type == nullptr || state->decoder_type == nullptr ||
        state->audio_type == nullptr || PyModule_AddType(module, state->audio_type) < 0 ||
        state->synth_type == nullptr || PyModule_AddType(module, state->synth_type) < 0 ||
        state->error_type == nullptr || state->truncated_type == nullptr ||
        PyModule_AddObjectRef(module, "Error", state->error_type) < 0 ||
        PyModule_AddObjectRef(module, "TruncatedError", state->truncated_type) < 0 ||
        PyModule_AddType(module, state->frames_type) < 0 ||
        PyModule_AddType(module, state->decoder_type) < 0 ||
        PyModule_AddStringConstant(module, "library_version", regthaw_version_string()) < 0) {
        return -1;
    }
    return 0;
}

int traverse(PyObject* module, visitproc visit, void* arg) {
    module_state* state = state_of(module);
    Py_VISIT(state->frames_type);
    Py_VISIT(state->decoder_type);
    Py_VISIT(state->audio_type);
    Py_VISIT(state->synth_type);
    Py_VISIT(state->error_type);
    Py_VISIT(state->truncated_type);
    return 0;
}

int clear(PyObject* module) {
    module_state* state = state_of(module);
    Py_CLEAR(state->frames_type);
    Py_CLEAR(state->decoder_type);
    Py_CLEAR(state->audio_type);
    Py_CLEAR(state->synth_type);
    Py_CLEAR(state->error_type);
    Py_CLEAR(state->truncated_type);
    return 0;
}

void free_module(void* module) {
    clear(static_cast<PyObject*>(module));
}

PyModuleDef_Slot module_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(execute)}, {0, nullptr}};

} // namespace

PyModuleDef regthaw_module = {PyModuleDef_HEAD_INIT,
                              "regthaw._regthaw",
                              "Packed register dumps of AY-3-8910 and YM2149 sound chips.",
                              sizeof(module_state),
                              module_methods,
                              module_slots,
                              traverse,
                              clear,
                              free_module};

PyMODINIT_FUNC PyInit__regthaw() {
    return PyModuleDef_Init(&regthaw_module);
}
