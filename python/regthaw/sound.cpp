// The chip's sound for Python: Audio, an (n, channels) float32 buffer that numpy views
// without a copy, with its sample rate and its WAV file; and _render, frames through the
// library's renderer, without the interpreter's lock.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "extension.hpp"
#include "wav_file.hpp"

namespace {

struct audio_object {
    PyObject ob_base; // PyObject_HEAD
    Py_ssize_t frames;
    Py_ssize_t channels;
    std::uint32_t sample_rate;
    float* samples; // frames * channels, the channels of each frame together
    Py_ssize_t shape[2];
    Py_ssize_t strides[2];
};

void audio_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyMem_Free(reinterpret_cast<audio_object*>(self)->samples);
    PyObject_Free(self);
    Py_DECREF(type); // each instance of a heap type holds a reference to it
}

int audio_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    auto* audio = reinterpret_cast<audio_object*>(self);
    return read_only_view(self, view, flags,
                          {audio->samples, sizeof(float), "f", audio->shape, audio->strides},
                          "Audio is read-only");
}

Py_ssize_t audio_length(PyObject* self) {
    return reinterpret_cast<audio_object*>(self)->frames;
}

PyObject* audio_sample_rate(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(reinterpret_cast<audio_object*>(self)->sample_rate);
}

PyObject* audio_channels(PyObject* self, void*) {
    return PyLong_FromSsize_t(reinterpret_cast<audio_object*>(self)->channels);
}

// to_wav(sample="pcm16") -> bytes: the WAV file, 16-bit PCM or ("float32") 32-bit float.
PyObject* audio_to_wav(PyObject* self, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"sample", nullptr};
    const char* sample = "pcm16";
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|s", const_cast<char**>(names), &sample)) {
        return nullptr;
    }
    const bool pcm = std::strcmp(sample, "pcm16") == 0;
    if (!pcm && std::strcmp(sample, "float32") != 0) {
        return PyErr_Format(PyExc_ValueError, "sample must be 'pcm16' or 'float32', not %R",
                            PyTuple_GET_ITEM(args, 0));
    }
    auto* audio = reinterpret_cast<audio_object*>(self);
    std::vector<std::uint8_t> file;
    bool made = false;
    Py_BEGIN_ALLOW_THREADS;
    made =
        make_wav_file({audio->samples, static_cast<std::size_t>(audio->frames * audio->channels)},
                      static_cast<unsigned>(audio->channels), audio->sample_rate,
                      pcm ? wav_sample::pcm16 : wav_sample::float32, file);
    Py_END_ALLOW_THREADS;
    if (!made) {
        return PyErr_NoMemory();
    }
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(file.data()),
                                     static_cast<Py_ssize_t>(file.size()));
}

PyObject* audio_repr(PyObject* self) {
    auto* audio = reinterpret_cast<audio_object*>(self);
    return PyUnicode_FromFormat("<regthaw.Audio of %zd samples, %zd channels at %u Hz>",
                                audio->frames, audio->channels, audio->sample_rate);
}

PyGetSetDef audio_getset[] = {
    {"sample_rate", audio_sample_rate, nullptr, "Samples a second.", nullptr},
    {"channels", audio_channels, nullptr, "Channels of each sample.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyMethodDef audio_methods[] = {
    {"to_wav", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(audio_to_wav)),
     METH_VARARGS | METH_KEYWORDS,
     "to_wav(sample='pcm16') -> bytes: the WAV file, 16-bit PCM or 'float32'."},
    {nullptr, nullptr, 0, nullptr}};

constexpr const char* audio_doc =
    "The chip's sound: an (n, channels) float32 buffer, C-contiguous, read-only, full\n"
    "scale +-1, with its sample_rate; len() is the samples.";

PyType_Slot audio_slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(audio_dealloc)},
                             {Py_tp_repr, reinterpret_cast<void*>(audio_repr)},
                             {Py_sq_length, reinterpret_cast<void*>(audio_length)},
                             {Py_bf_getbuffer, reinterpret_cast<void*>(audio_getbuffer)},
                             {Py_tp_getset, audio_getset},
                             {Py_tp_methods, audio_methods},
                             {Py_tp_doc, const_cast<char*>(audio_doc)},
                             {0, nullptr}};

PyType_Spec audio_spec = {
    "regthaw.Audio", sizeof(audio_object), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, audio_slots};

} // namespace

namespace {

// ---- _Synth: the renderer, streamed: frames written, samples rendered as they settle.

struct synth_object {
    PyObject ob_base; // PyObject_HEAD
    regthaw_synth* synth;
    PyThread_type_lock lock; // one call at a time from any thread
};

// New Audio of frames samples of channels, its samples unset; null (an exception set) when
// memory runs out.
audio_object* new_audio(PyTypeObject* type, std::uint64_t frames, unsigned channels,
                        std::uint32_t sample_rate) {
    if (frames > static_cast<std::uint64_t>(PY_SSIZE_T_MAX) / (sizeof(float) * channels)) {
        PyErr_NoMemory();
        return nullptr;
    }
    auto* audio = PyObject_New(audio_object, type);
    if (audio == nullptr) {
        return nullptr;
    }
    audio->samples = static_cast<float*>(PyMem_Malloc(sizeof(float) * channels * frames + 1));
    audio->frames = static_cast<Py_ssize_t>(frames);
    audio->channels = channels;
    audio->sample_rate = sample_rate;
    audio->shape[0] = audio->frames;
    audio->shape[1] = audio->channels;
    audio->strides[0] = static_cast<Py_ssize_t>(sizeof(float) * channels);
    audio->strides[1] = sizeof(float);
    if (audio->samples == nullptr) {
        Py_DECREF(audio);
        PyErr_NoMemory();
        return nullptr;
    }
    return audio;
}

PyObject* synth_new(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    unsigned long clock_hz = 0;
    unsigned long rate_hz = 0;
    unsigned long sample_rate = 0;
    int chip = 0;
    int output = 0;
    if (keywords != nullptr && PyDict_Size(keywords) != 0) {
        PyErr_SetString(PyExc_TypeError, "_Synth takes no keywords");
        return nullptr;
    }
    if (!PyArg_ParseTuple(args, "kkkii", &clock_hz, &rate_hz, &sample_rate, &chip, &output)) {
        return nullptr;
    }
    auto* self = reinterpret_cast<synth_object*>(type->tp_alloc(type, 0));
    if (self == nullptr) {
        return nullptr;
    }
    self->synth =
        regthaw_synth_new(static_cast<std::uint32_t>(clock_hz), static_cast<std::uint32_t>(rate_hz),
                          static_cast<std::uint32_t>(sample_rate), chip, output);
    self->lock = PyThread_allocate_lock();
    if (self->synth == nullptr || self->lock == nullptr) {
        const bool settings = self->synth == nullptr && self->lock != nullptr;
        Py_DECREF(self);
        return settings ? PyErr_Format(PyExc_ValueError,
                                       "cannot render at a clock of %lu Hz, %lu frames a second, "
                                       "%lu samples a second (8000 to 192000)",
                                       clock_hz, rate_hz, sample_rate)
                        : PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(self);
}

void synth_dealloc(PyObject* self) {
    auto* synth = reinterpret_cast<synth_object*>(self);
    PyTypeObject* type = Py_TYPE(self);
    regthaw_synth_free(synth->synth);
    if (synth->lock != nullptr) {
        PyThread_free_lock(synth->lock);
    }
    type->tp_free(self);
    Py_DECREF(type);
}

// Takes the synth's lock. Where another thread holds it, it waits without the interpreter's
// lock, which that thread may be waiting for to finish.
void take_lock(synth_object* synth) {
    if (PyThread_acquire_lock(synth->lock, NOWAIT_LOCK) == 0) {
        Py_BEGIN_ALLOW_THREADS;
        PyThread_acquire_lock(synth->lock, WAIT_LOCK);
        Py_END_ALLOW_THREADS;
    }
}

// write(frame) -> bool: queues a frame of 14 registers; False, taking nothing, when the
// queue is full (render first).
PyObject* synth_write(PyObject* self, PyObject* frame) {
    auto* synth = reinterpret_cast<synth_object*>(self);
    Py_buffer view;
    if (PyObject_GetBuffer(frame, &view, PyBUF_SIMPLE) != 0) {
        return nullptr;
    }
    if (view.len != registers) {
        PyBuffer_Release(&view);
        PyErr_SetString(PyExc_ValueError, "a frame is 14 register values");
        return nullptr;
    }
    take_lock(synth);
    const int written = regthaw_synth_write(synth->synth, static_cast<const uint8_t*>(view.buf));
    PyThread_release_lock(synth->lock);
    PyBuffer_Release(&view);
    return PyBool_FromLong(written == REGTHAW_OK);
}

PyObject* synth_end(PyObject* self, PyObject*) {
    auto* synth = reinterpret_cast<synth_object*>(self);
    take_lock(synth);
    regthaw_synth_end(synth->synth);
    PyThread_release_lock(synth->lock);
    Py_RETURN_NONE;
}

PyObject* synth_available(PyObject* self, PyObject*) {
    auto* synth = reinterpret_cast<synth_object*>(self);
    take_lock(synth);
    const std::uint64_t available = regthaw_synth_available(synth->synth);
    PyThread_release_lock(synth->lock);
    return PyLong_FromUnsignedLongLong(available);
}

PyObject* synth_mute(PyObject* self, PyObject* mask) {
    const unsigned long voices = PyLong_AsUnsignedLong(mask);
    if (PyErr_Occurred() != nullptr) {
        return nullptr;
    }
    auto* synth = reinterpret_cast<synth_object*>(self);
    take_lock(synth);
    regthaw_synth_mute(synth->synth, static_cast<unsigned>(voices));
    PyThread_release_lock(synth->lock);
    Py_RETURN_NONE;
}

// seek(frames, frame, checkpoints): puts the synth at frame of frames, rendering without the
// interpreter's lock, and keeping the checkpoints in the bytearray given.
PyObject* synth_seek(PyObject* self, PyObject* args) {
    PyObject* given = nullptr;
    Py_ssize_t frame = 0;
    PyObject* table = nullptr;
    if (!PyArg_ParseTuple(args, "OnY", &given, &frame, &table)) {
        return nullptr;
    }
    std::vector<std::uint8_t> rows;
    Py_ssize_t count = 0;
    if (!rows_of(given, rows, count)) {
        return nullptr;
    }
    if (frame < 0 || frame > count) {
        return PyErr_Format(PyExc_ValueError, "frame must be from 0 to %zd, not %zd", count, frame);
    }
    const std::size_t needed = regthaw_synth_checkpoints_size(static_cast<std::uint64_t>(count));
    if (needed == 0 || needed > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
        return PyErr_NoMemory();
    }
    if (static_cast<std::size_t>(PyByteArray_GET_SIZE(table)) < needed &&
        PyByteArray_Resize(table, static_cast<Py_ssize_t>(needed)) != 0) {
        return nullptr;
    }
    auto* synth = reinterpret_cast<synth_object*>(self);
    take_lock(synth);
    int sought = REGTHAW_OK;
    void* memory = PyByteArray_AS_STRING(table);
    const std::size_t size = static_cast<std::size_t>(PyByteArray_GET_SIZE(table));
    Py_BEGIN_ALLOW_THREADS;
    sought = regthaw_synth_seek(synth->synth, rows.data(), static_cast<std::size_t>(count),
                                static_cast<std::size_t>(frame), memory, size);
    Py_END_ALLOW_THREADS;
    PyThread_release_lock(synth->lock);
    if (sought != REGTHAW_OK) {
        return PyErr_Format(PyExc_ValueError, "cannot seek to frame %zd", frame);
    }
    Py_RETURN_NONE;
}

// levels(frame) -> ((peak A, B, C), (rms A, B, C)), or None where the frame is not kept.
PyObject* synth_levels(PyObject* self, PyObject* frame) {
    const unsigned long long k = PyLong_AsUnsignedLongLong(frame);
    if (PyErr_Occurred() != nullptr) {
        return nullptr;
    }
    auto* synth = reinterpret_cast<synth_object*>(self);
    float peak[3];
    float rms[3];
    take_lock(synth);
    const int got = regthaw_synth_levels(synth->synth, k, peak, rms);
    PyThread_release_lock(synth->lock);
    if (got != REGTHAW_OK) {
        Py_RETURN_NONE;
    }
    return Py_BuildValue("((ddd)(ddd))", double{peak[0]}, double{peak[1]}, double{peak[2]},
                         double{rms[0]}, double{rms[1]}, double{rms[2]});
}

// render(count, sample_rate) -> Audio: up to count samples, as many as are settled, rendered
// without the interpreter's lock.
PyObject* synth_render(PyObject* self, PyObject* args) {
    Py_ssize_t count = 0;
    unsigned long sample_rate = 0;
    if (!PyArg_ParseTuple(args, "nk", &count, &sample_rate)) {
        return nullptr;
    }
    auto* synth = reinterpret_cast<synth_object*>(self);
    take_lock(synth);
    const std::uint64_t available = regthaw_synth_available(synth->synth);
    const std::uint64_t wanted =
        count < 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(count), available);
    const unsigned channels = regthaw_synth_channels(synth->synth);
    audio_object* audio = new_audio(state_of_type(Py_TYPE(self))->audio_type, wanted, channels,
                                    static_cast<std::uint32_t>(sample_rate));
    if (audio == nullptr) {
        PyThread_release_lock(synth->lock);
        return nullptr;
    }
    Py_BEGIN_ALLOW_THREADS;
    regthaw_synth_render(synth->synth, audio->samples, static_cast<std::size_t>(wanted));
    Py_END_ALLOW_THREADS;
    PyThread_release_lock(synth->lock);
    return reinterpret_cast<PyObject*>(audio);
}

PyMethodDef synth_methods[] = {
    {"write", synth_write, METH_O, "write(frame) -> bool: queues a frame; False when full."},
    {"end", synth_end, METH_NOARGS, "end(): no frame comes after those written."},
    {"available", synth_available, METH_NOARGS, "available() -> int: samples settled."},
    {"mute", synth_mute, METH_O, "mute(mask): mutes the voices of mask (bit 0 A, 1 B, 2 C)."},
    {"render", synth_render, METH_VARARGS,
     "render(count, sample_rate) -> Audio: up to count settled samples."},
    {"seek", synth_seek, METH_VARARGS,
     "seek(frames, frame, checkpoints): puts the synth at frame of frames."},
    {"levels", synth_levels, METH_O,
     "levels(frame) -> ((peak A, B, C), (rms A, B, C)) or None: a frame's voice levels."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot synth_slots[] = {{Py_tp_new, reinterpret_cast<void*>(synth_new)},
                             {Py_tp_dealloc, reinterpret_cast<void*>(synth_dealloc)},
                             {Py_tp_methods, synth_methods},
                             {Py_tp_doc, const_cast<char*>("The library's renderer, streamed.")},
                             {0, nullptr}};

PyType_Spec synth_spec = {"regthaw._Synth", sizeof(synth_object), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, synth_slots};

} // namespace

PyTypeObject* make_synth_type(PyObject* module) {
    return reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &synth_spec, nullptr));
}

PyObject* chip_trace(PyObject*, PyObject* args) {
    PyObject* given = nullptr;
    unsigned long clock_hz = 0;
    unsigned long rate_hz = 0;
    int chip = 0;
    unsigned long long first_tick = 0;
    Py_ssize_t ticks = 0;
    if (!PyArg_ParseTuple(args, "OkkiKn", &given, &clock_hz, &rate_hz, &chip, &first_tick,
                          &ticks)) {
        return nullptr;
    }
    if (ticks < 0 || ticks > PY_SSIZE_T_MAX / 3) {
        return PyErr_Format(PyExc_ValueError, "ticks must be from 0 up, not %zd", ticks);
    }
    std::vector<std::uint8_t> rows;
    Py_ssize_t count = 0;
    if (!rows_of(given, rows, count)) {
        return nullptr;
    }
    PyObject* levels = PyBytes_FromStringAndSize(nullptr, 3 * ticks);
    if (levels == nullptr) {
        return nullptr;
    }
    int traced = REGTHAW_OK;
    auto* out = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(levels));
    Py_BEGIN_ALLOW_THREADS;
    traced = regthaw_chip_trace(rows.data(), static_cast<std::size_t>(count),
                                static_cast<std::uint32_t>(clock_hz),
                                static_cast<std::uint32_t>(rate_hz), chip, first_tick, out,
                                static_cast<std::size_t>(ticks));
    Py_END_ALLOW_THREADS;
    if (traced != REGTHAW_OK) {
        Py_DECREF(levels);
        return PyErr_Format(PyExc_ValueError,
                            "cannot trace a chip of %lu Hz at %lu frames a second", clock_hz,
                            rate_hz);
    }
    return levels;
}

PyTypeObject* make_audio_type(PyObject* module) {
    return reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &audio_spec, nullptr));
}

PyObject* render(PyObject* module, PyObject* args) {
    PyObject* given = nullptr;
    unsigned long clock_hz = 0;
    unsigned long rate_hz = 0;
    unsigned long sample_rate = 0;
    int chip = 0;
    int output = 0;
    if (!PyArg_ParseTuple(args, "Okkkii", &given, &clock_hz, &rate_hz, &sample_rate, &chip,
                          &output)) {
        return nullptr;
    }
    std::vector<std::uint8_t> rows;
    Py_ssize_t count = 0;
    if (!rows_of(given, rows, count)) {
        return nullptr;
    }
    regthaw_synth* synth =
        regthaw_synth_new(static_cast<std::uint32_t>(clock_hz), static_cast<std::uint32_t>(rate_hz),
                          static_cast<std::uint32_t>(sample_rate), chip, output);
    if (synth == nullptr) {
        return PyErr_Format(PyExc_ValueError,
                            "cannot render at a clock of %lu Hz, %lu frames a second, %lu "
                            "samples a second (8000 to 192000)",
                            clock_hz, rate_hz, sample_rate);
    }
    const std::uint64_t total = regthaw_synth_tune_samples(static_cast<std::uint64_t>(count),
                                                           static_cast<std::uint32_t>(rate_hz),
                                                           static_cast<std::uint32_t>(sample_rate));
    const unsigned channels = regthaw_synth_channels(synth);
    auto* audio = PyObject_New(audio_object, state_of(module)->audio_type);
    if (audio != nullptr) {
        audio->samples = nullptr;
    }
    if (audio == nullptr ||
        total > static_cast<std::uint64_t>(PY_SSIZE_T_MAX) / (sizeof(float) * channels)) {
        regthaw_synth_free(synth);
        Py_XDECREF(audio);
        return PyErr_NoMemory();
    }
    audio->frames = static_cast<Py_ssize_t>(total);
    audio->channels = channels;
    audio->sample_rate = static_cast<std::uint32_t>(sample_rate);
    audio->shape[0] = audio->frames;
    audio->shape[1] = audio->channels;
    audio->strides[0] = static_cast<Py_ssize_t>(sizeof(float) * channels);
    audio->strides[1] = sizeof(float);
    audio->samples = static_cast<float*>(PyMem_Malloc(sizeof(float) * channels * total + 1));
    if (audio->samples == nullptr) {
        regthaw_synth_free(synth);
        Py_DECREF(audio);
        return PyErr_NoMemory();
    }
    Py_BEGIN_ALLOW_THREADS;
    float* out = audio->samples;
    std::uint64_t left = total;
    const auto drain = [&] {
        while (left > 0) {
            const std::size_t made =
                regthaw_synth_render(synth, out, static_cast<std::size_t>(left));
            if (made == 0) {
                return;
            }
            out += made * channels;
            left -= made;
        }
    };
    for (Py_ssize_t f = 0; f < count; ++f) {
        while (regthaw_synth_write(synth, rows.data() + f * registers) != REGTHAW_OK) {
            drain();
        }
    }
    regthaw_synth_end(synth);
    drain();
    Py_END_ALLOW_THREADS;
    regthaw_synth_free(synth);
    return reinterpret_cast<PyObject*>(audio);
}
