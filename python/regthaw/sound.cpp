// The chip's sound for Python: Audio, an (n, channels) float32 buffer that numpy views
// without a copy, with its sample rate and its WAV file; and _render, frames through the
// library's renderer, without the interpreter's lock.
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
    Py_DECREF(type); // instances of a type made from a spec hold it
}

int audio_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    auto* audio = reinterpret_cast<audio_object*>(self);
    if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
        PyErr_SetString(PyExc_BufferError, "Audio is read-only");
        view->obj = nullptr;
        return -1;
    }
    view->obj = Py_NewRef(self);
    view->buf = audio->samples;
    view->len = audio->frames * audio->channels * static_cast<Py_ssize_t>(sizeof(float));
    view->readonly = 1;
    view->itemsize = sizeof(float);
    view->format = (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? const_cast<char*>("f") : nullptr;
    view->ndim = 2;
    view->shape = (flags & PyBUF_ND) == PyBUF_ND ? audio->shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? audio->strides : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    if (view->shape == nullptr) {
        view->ndim = 1;
    }
    return 0;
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
