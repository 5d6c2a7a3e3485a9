// The regthaw package's extension: packed register dumps decoded into frames that Python
// and numpy view without a copy, encoded from frames, streamed, and written as YM2 files,
// over libregthaw. The interpreter's lock is released while the library works.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dump_keeps.hpp"
#include "regthaw.h"
#include "tune_packing.hpp"

namespace {

// Signed like Python's own sizes, so that products with counts and indices stay in Py_ssize_t.
constexpr Py_ssize_t registers = REGTHAW_REGISTER_COUNT;

// Both are null until PyInit__regthaw sets them. The references are kept for the life of the
// process, apart from those that the module holds.
PyObject* error_type = nullptr;     // regthaw.Error
PyObject* truncated_type = nullptr; // regthaw.TruncatedError

// ---- Frames: N frames of 14 registers, frame after frame, as an (N, 14) uint8 buffer.

struct frames_object {
    PyObject ob_base; // PyObject_HEAD
    Py_ssize_t count;
    std::uint8_t* rows; // count * 14 bytes, frame after frame; owned unless base is set
    PyObject* base;     // the Frames whose rows a slice shares, held; null when owned
    // A Py_buffer only points to its shape and strides, so they live in the object, which the view
    // keeps alive. For 128 frames they are {128, 14} and {14, 1}.
    Py_ssize_t shape[2];
    Py_ssize_t strides[2];
};

// Declared ahead because new_frames and frames_subscript need the type's address, while its
// definition needs the functions below.
extern PyTypeObject frames_type;

// New Frames of count frames, their bytes unset; null (an exception set) when memory runs out.
frames_object* new_frames(Py_ssize_t count) {
    // PyObject_New sets up the object header alone. The fields must all be set by hand, base and
    // rows before any Py_DECREF, since frames_dealloc reads them.
    auto* frames = PyObject_New(frames_object, &frames_type);
    if (frames == nullptr) {
        return nullptr;
    }
    frames->count = count;
    frames->base = nullptr;
    // The extra byte keeps the request above zero for 0 frames, so null can only mean that memory
    // ran out.
    frames->rows =
        static_cast<std::uint8_t*>(PyMem_Malloc(static_cast<std::size_t>(count * registers) + 1));
    frames->shape[0] = count;
    frames->shape[1] = registers;
    frames->strides[0] = registers;
    frames->strides[1] = 1;
    if (frames->rows == nullptr) {
        // With base null, frames_dealloc goes on to free rows, which is null here and does no
        // harm.
        Py_DECREF(frames);
        PyErr_NoMemory();
        return nullptr;
    }
    return frames;
}

void frames_dealloc(PyObject* self) {
    auto* frames = reinterpret_cast<frames_object*>(self);
    // A slice gives back its hold on the owner and leaves the rows alone; they are freed with the
    // owner, once the last slice and view are gone.
    if (frames->base != nullptr) {
        Py_DECREF(frames->base);
    } else {
        PyMem_Free(frames->rows);
    }
    PyObject_Free(self);
}

int frames_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    auto* frames = reinterpret_cast<frames_object*>(self);
    // Slices and views share the same rows, so a write through one would show in the others. A
    // request for a writable buffer is therefore refused.
    if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
        PyErr_SetString(PyExc_BufferError, "Frames are read-only");
        // The buffer protocol asks for a null obj on failure, so that the caller has nothing to
        // release.
        view->obj = nullptr;
        return -1;
    }
    // The view's reference keeps the rows alive after the Python name is gone, for example under a
    // numpy array.
    view->obj = Py_NewRef(self);
    view->buf = frames->rows;
    view->len = frames->count * registers;
    view->readonly = 1;
    view->itemsize = 1;
    // A consumer that did not ask for a format must get null, which by the protocol stands for
    // unsigned bytes.
    view->format = (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? const_cast<char*>("B") : nullptr;
    view->ndim = 2;
    // The whole mask is compared because PyBUF_STRIDES contains the bit of PyBUF_ND. A request for
    // the shape alone would pass a plain nonzero test for strides too.
    view->shape = (flags & PyBUF_ND) == PyBUF_ND ? frames->shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? frames->strides : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    if (view->shape == nullptr) {
        view->ndim = 1; // a plain byte buffer of the frames, one after another
    }
    return 0;
}

Py_ssize_t frames_length(PyObject* self) {
    return reinterpret_cast<frames_object*>(self)->count;
}

// Frame i's 14 register values, as bytes.
PyObject* frames_item(PyObject* self, Py_ssize_t i) {
    auto* frames = reinterpret_cast<frames_object*>(self);
    // The IndexError also ends a for loop: Frames have no iterator of their own, so Python calls
    // this with 0, 1, 2 and on until it is raised.
    if (i < 0 || i >= frames->count) {
        PyErr_SetString(PyExc_IndexError, "frame index out of range");
        return nullptr;
    }
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(frames->rows + i * registers),
                                     registers);
}

// frames[i] (a frame as bytes, from the end where negative) and frames[a:b:step]: Frames that
// share these rows where step is 1, else Frames of their own.
PyObject* frames_subscript(PyObject* self, PyObject* key) {
    auto* frames = reinterpret_cast<frames_object*>(self);
    if (PyIndex_Check(key)) {
        Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
        // -1 is a valid index as well as the error value, so only a pending exception tells them
        // apart.
        if (i == -1 && PyErr_Occurred() != nullptr) {
            return nullptr;
        }
        // With 5 frames, -1 becomes 4. -6 becomes -1, which frames_item refuses.
        return frames_item(self, i < 0 ? i + frames->count : i);
    }
    if (!PySlice_Check(key)) {
        return PyErr_Format(PyExc_TypeError, "Frames indices must be integers or slices, not %s",
                            Py_TYPE(key)->tp_name);
    }
    Py_ssize_t start = 0;
    Py_ssize_t stop = 0;
    Py_ssize_t step = 0;
    // Refuses a step of 0 with an exception, so the code below can count on a nonzero step.
    if (PySlice_Unpack(key, &start, &stop, &step) != 0) {
        return nullptr;
    }
    // Clamps the bounds to the frames there are and returns how many the slice takes: [2:100] of 5
    // frames gives start 2 and length 3.
    const Py_ssize_t length = PySlice_AdjustIndices(frames->count, &start, &stop, step);
    if (step == 1) {
        // Made without new_frames, which would allocate rows that a sharing slice does not need.
        auto* slice = PyObject_New(frames_object, &frames_type);
        if (slice == nullptr) {
            return nullptr;
        }
        slice->count = length;
        slice->rows = frames->rows + start * registers;
        // A slice of a slice holds the owner of the rows, not the slice between, so base points to
        // an object whose own base is null and no chains build up.
        slice->base = Py_NewRef(frames->base != nullptr ? frames->base : self);
        slice->shape[0] = length;
        slice->shape[1] = registers;
        slice->strides[0] = registers;
        slice->strides[1] = 1;
        return reinterpret_cast<PyObject*>(slice);
    }
    frames_object* copy = new_frames(length);
    if (copy == nullptr) {
        return nullptr;
    }
    // Step may be negative: [::-1] of 5 frames starts at 4 with length 5 and copies rows 4, 3, 2,
    // 1, 0.
    for (Py_ssize_t k = 0; k < length; ++k) {
        std::memcpy(copy->rows + k * registers, frames->rows + (start + k * step) * registers,
                    registers);
    }
    return reinterpret_cast<PyObject*>(copy);
}

PyObject* frames_frame_count(PyObject* self, void*) {
    return PyLong_FromSsize_t(reinterpret_cast<frames_object*>(self)->count);
}

PyObject* frames_tobytes(PyObject* self, PyObject*) {
    auto* frames = reinterpret_cast<frames_object*>(self);
    // A copy, unlike the buffer: the bytes stay as they are without holding the Frames.
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(frames->rows),
                                     frames->count * registers);
}

PyObject* frames_repr(PyObject* self) {
    return PyUnicode_FromFormat("<regthaw.Frames of %zd frames>",
                                reinterpret_cast<frames_object*>(self)->count);
}

PyBufferProcs frames_buffer = {frames_getbuffer, nullptr};
// Python's subscript syntax takes the mapping slots first, which is how slices reach
// frames_subscript; the sequence slots below serve iteration and the C sequence calls.
PyMappingMethods frames_mapping = {frames_length, frames_subscript, nullptr};
PySequenceMethods frames_sequence = {frames_length, nullptr, nullptr, frames_item, nullptr,
                                     nullptr,       nullptr, nullptr, nullptr,     nullptr};
PyGetSetDef frames_getset[] = {
    {"frame_count", frames_frame_count, nullptr, "The number of frames.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyMethodDef frames_methods[] = {
    {"tobytes", frames_tobytes, METH_NOARGS, "The frames' bytes, frame after frame."},
    {nullptr, nullptr, 0, nullptr}};

// Filled by member name in a lambda, so the slots not named stay null. With tp_new among them,
// Python code can't create a Frames whose fields were never set.
PyTypeObject frames_type = [] {
    PyTypeObject type{PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = "regthaw.Frames";
    type.tp_basicsize = sizeof(frames_object);
    type.tp_dealloc = frames_dealloc;
    type.tp_repr = frames_repr;
    type.tp_as_sequence = &frames_sequence;
    type.tp_as_mapping = &frames_mapping;
    type.tp_as_buffer = &frames_buffer;
    // Without Py_TPFLAGS_BASETYPE there are no subclasses, so frames_dealloc can free the object
    // as PyObject_New made it.
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_doc = "Frames of the chip's 14 registers: an (N, 14) uint8 buffer, C-contiguous,\n"
                  "read-only; len() and indexing give frames as bytes of 14 values, and a\n"
                  "slice is Frames (sharing these frames' memory where its step is 1).";
    type.tp_getset = frames_getset;
    type.tp_methods = frames_methods;
    return type;
}();

// Raises an exception of type (regthaw.Error where null), status in .status and, where
// given, frames in .frames and a decoder's blocks in .blocks.
PyObject* raise_named(const char* status, PyObject* type = nullptr, PyObject* frames = nullptr,
                      PyObject* blocks = nullptr) {
    type = type != nullptr ? type : error_type;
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

// The same for a library status, named as the library names it.
PyObject* raise_status(int status, PyObject* type = nullptr, PyObject* frames = nullptr,
                       PyObject* blocks = nullptr) {
    return raise_named(regthaw_status_name(status), type, frames, blocks);
}

// ---- decode

PyObject* decode(PyObject*, PyObject* data) {
    Py_buffer input;
    if (PyObject_GetBuffer(data, &input, PyBUF_SIMPLE) != 0) {
        return nullptr;
    }
    const auto* dump = static_cast<const std::uint8_t*>(input.buf);
    const auto size = static_cast<std::size_t>(input.len);
    unsigned frame_count = 0;
    if (const int read = regthaw_frame_count(dump, size, &frame_count); read != REGTHAW_OK) {
        PyBuffer_Release(&input);
        return raise_status(read);
    }
    frames_object* frames = new_frames(frame_count);
    if (frames == nullptr) {
        PyBuffer_Release(&input);
        return nullptr;
    }
    std::size_t decoded = 0;
    int status = REGTHAW_OK;
    Py_BEGIN_ALLOW_THREADS;
    status = regthaw_decode_frames(dump, size, frames->rows,
                                   static_cast<std::size_t>(frame_count * registers), &decoded);
    Py_END_ALLOW_THREADS;
    PyBuffer_Release(&input);
    frames->count = frames->shape[0] = static_cast<Py_ssize_t>(decoded);
    if (status == REGTHAW_OK) {
        return reinterpret_cast<PyObject*>(frames);
    }
    raise_status(status, status == REGTHAW_ERROR_TRUNCATED ? truncated_type : nullptr,
                 reinterpret_cast<PyObject*>(frames));
    Py_DECREF(frames);
    return nullptr;
}

// ---- encode and to_ym2: planes from any (N, 14) uint8 buffer or nested sequences.

// Frames given to encode or to_ym2: an (N, 14) buffer of bytes in any strides, held as a
// view, or a sequence of sequences, held as a tuple whose rows are made tuples as they are
// read, so that nothing that reading a value runs (an __index__) can free what is read.
struct frames_given {
    Py_buffer view{};
    bool is_view = false;
    PyObject* rows = nullptr; // the tuple, when not a view
    Py_ssize_t count = 0;

    frames_given() = default;
    frames_given(const frames_given&) = delete;
    frames_given& operator=(const frames_given&) = delete;
    ~frames_given() {
        if (is_view) {
            PyBuffer_Release(&view);
        }
        Py_XDECREF(rows);
    }
};

// Whether a buffer's format says bytes of 0 to 255 ("B", in any byte order).
bool is_byte_format(const char* format) {
    if (format == nullptr) {
        return true;
    }
    if (*format == '@' || *format == '=' || *format == '<' || *format == '>' || *format == '!') {
        ++format;
    }
    return std::strcmp(format, "B") == 0;
}

// Takes hold of frames and counts them, copying nothing; false (an exception set) when they
// are not (N, 14) of bytes.
bool take_frames(PyObject* frames, frames_given& given) {
    if (PyObject_CheckBuffer(frames)) {
        if (PyObject_GetBuffer(frames, &given.view, PyBUF_STRIDES | PyBUF_FORMAT) == 0) {
            given.is_view = true;
            const Py_buffer& view = given.view;
            if (view.ndim != 2 || view.shape[1] != registers || view.itemsize != 1 ||
                !is_byte_format(view.format)) {
                PyErr_SetString(PyExc_ValueError, "frames must be (N, 14) of uint8");
                return false;
            }
            given.count = view.shape[0];
            return true;
        }
        PyErr_Clear(); // a buffer that gives no strides: read as a sequence
    }
    given.rows = PySequence_Tuple(frames);
    if (given.rows == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_SetString(PyExc_TypeError, "frames must be (N, 14) of uint8");
        }
        return false;
    }
    given.count = PyTuple_GET_SIZE(given.rows);
    return true;
}

// Copies the frames given into planes: register r's values at r * count to r * count +
// count - 1. False (an exception set) where a frame is not 14 values from 0 to 255.
bool copy_planes(const frames_given& given, std::uint8_t* planes) {
    const Py_ssize_t count = given.count;
    if (given.is_view) {
        const auto* base = static_cast<const std::uint8_t*>(given.view.buf);
        const Py_ssize_t frame_stride = given.view.strides[0];
        const Py_ssize_t register_stride = given.view.strides[1];
        for (Py_ssize_t f = 0; f < count; ++f) {
            const std::uint8_t* frame = base + f * frame_stride;
            for (Py_ssize_t r = 0; r < registers; ++r) {
                planes[r * count + f] = frame[r * register_stride];
            }
        }
        return true;
    }
    for (Py_ssize_t f = 0; f < count; ++f) {
        PyObject* frame = PySequence_Tuple(PyTuple_GET_ITEM(given.rows, f));
        if (frame == nullptr) {
            if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_SetString(PyExc_TypeError, "each frame must be a sequence of 14 values");
            }
            return false;
        }
        if (PyTuple_GET_SIZE(frame) != registers) {
            Py_DECREF(frame);
            PyErr_Format(PyExc_ValueError, "frame %zd has not 14 values", f);
            return false;
        }
        for (Py_ssize_t r = 0; r < registers; ++r) {
            const long value = PyLong_AsLong(PyTuple_GET_ITEM(frame, r));
            if ((value == -1 && PyErr_Occurred()) || value < 0 || value > 255) {
                Py_DECREF(frame);
                if (!PyErr_Occurred() || PyErr_ExceptionMatches(PyExc_OverflowError)) {
                    PyErr_Clear();
                    PyErr_Format(PyExc_ValueError, "frame %zd, register %zd: not a byte", f, r);
                }
                return false;
            }
            planes[r * count + f] = static_cast<std::uint8_t>(value);
        }
        Py_DECREF(frame);
    }
    return true;
}

PyObject* encode(PyObject*, PyObject* frames) {
    frames_given given;
    if (!take_frames(frames, given)) {
        return nullptr;
    }
    const Py_ssize_t count = given.count;
    if (count > REGTHAW_MAX_FRAMES) {
        return PyErr_Format(PyExc_ValueError, "%zd frames; a packed dump holds at most 65535",
                            count);
    }
    std::vector<std::uint8_t> planes;
    std::vector<std::uint8_t> out;
    try {
        planes.resize(static_cast<std::size_t>(count * registers));
        out.resize(regthaw_encode_bound(static_cast<unsigned>(count)));
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    if (!copy_planes(given, planes.data())) {
        return nullptr;
    }
    for (Py_ssize_t r = 0; r < registers; ++r) {
        const unsigned width = regthaw_register_width(static_cast<unsigned>(r));
        for (Py_ssize_t f = 0; f < count; ++f) {
            const std::uint8_t value = planes[static_cast<std::size_t>(r * count + f)];
            if (value >> width != 0) {
                return PyErr_Format(PyExc_ValueError,
                                    "frame %zd, register %zd: %d is wider than its %u bits", f, r,
                                    value, width);
            }
        }
    }
    const std::uint8_t* rows[REGTHAW_REGISTER_COUNT];
    for (Py_ssize_t r = 0; r < registers; ++r) {
        rows[r] = planes.data() + r * count;
    }
    std::size_t written = 0;
    int status = 0;
    Py_BEGIN_ALLOW_THREADS;
    status = regthaw_encode(rows, static_cast<unsigned>(count), out.data(), out.size(), &written);
    Py_END_ALLOW_THREADS;
    if (status != REGTHAW_OK) {
        return status == REGTHAW_ERROR_OUT_OF_MEMORY ? PyErr_NoMemory() : raise_status(status);
    }
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out.data()),
                                     static_cast<Py_ssize_t>(written));
}

// The magic of a raw YM2 file, before its 14 planes.
constexpr char ym2_magic[] = "YM2!";
constexpr Py_ssize_t ym2_magic_bytes = sizeof ym2_magic - 1;

PyObject* to_ym2(PyObject*, PyObject* frames) {
    frames_given given;
    if (!take_frames(frames, given)) {
        return nullptr;
    }
    if (given.count > (PY_SSIZE_T_MAX - ym2_magic_bytes) / registers) {
        return PyErr_NoMemory();
    }
    PyObject* out = PyBytes_FromStringAndSize(nullptr, ym2_magic_bytes + given.count * registers);
    if (out == nullptr) {
        return nullptr;
    }
    char* bytes = PyBytes_AS_STRING(out);
    std::memcpy(bytes, ym2_magic, ym2_magic_bytes);
    if (!copy_planes(given, reinterpret_cast<std::uint8_t*>(bytes + ym2_magic_bytes))) {
        Py_DECREF(out);
        return nullptr;
    }
    return out;
}

// ---- read: a tune of any kind that regfreeze reads, as the frames it packs.

// _read(data, clock_hz, rate_hz) -> dict: the tune in data, retuned as asked (0: not), its
// frames cut to what a dump keeps (as many as the readers keep, more than a dump's 65535
// too, up to what the largest file read holds), and what regfreeze would say it dropped:
// regfreeze's own reading of a tune.
PyObject* read_tune(PyObject*, PyObject* args) {
    Py_buffer input;
    unsigned long clock_hz = 0;
    unsigned long rate_hz = 0;
    if (!PyArg_ParseTuple(args, "y*kk", &input, &clock_hz, &rate_hz)) {
        return nullptr;
    }
    tune t;
    dropped_parts dropped;
    status_details details;
    status_code status = status_code::ok;
    Py_BEGIN_ALLOW_THREADS;
    try {
        status = read_for_a_dump(
            {static_cast<const std::uint8_t*>(input.buf), static_cast<std::size_t>(input.len)},
            static_cast<std::uint32_t>(clock_hz), static_cast<std::uint32_t>(rate_hz),
            most_tune_frames, t, dropped, details);
    } catch (const std::bad_alloc&) {
        status = status_code::out_of_memory;
    }
    Py_END_ALLOW_THREADS;
    PyBuffer_Release(&input);
    const tune_status read = status == status_code::source_too_large ? tune_status::too_large
                             : status == status_code::out_of_memory  ? tune_status::out_of_memory
                                                                     : details.read;
    if (read == tune_status::out_of_memory) {
        return PyErr_NoMemory();
    }
    if (read == tune_status::too_many_frames) {
        return PyErr_Format(PyExc_ValueError, "%llu frames: more than are read",
                            static_cast<unsigned long long>(details.found.number));
    }
    if (status != status_code::ok) {
        return raise_named(tune_status_name(read));
    }
    frames_object* frames = new_frames(static_cast<Py_ssize_t>(t.frame_count));
    if (frames == nullptr) {
        return nullptr;
    }
    for (std::size_t f = 0; f < t.frame_count; ++f) {
        for (Py_ssize_t r = 0; r < registers; ++r) {
            frames->rows[f * registers + static_cast<std::size_t>(r)] =
                t.registers[static_cast<std::size_t>(r)][f];
        }
    }
    PyObject* text = PyList_New(0);
    PyObject* lost = PyList_New(0);
    for (const tune_text& piece : t.text) {
        PyObject* pair = Py_BuildValue("(ss#)", piece.field.c_str(), piece.value.data(),
                                       static_cast<Py_ssize_t>(piece.value.size()));
        if (pair == nullptr) {
            PyErr_Clear(); // not UTF-8: as bytes
            pair = Py_BuildValue("(sy#)", piece.field.c_str(), piece.value.data(),
                                 static_cast<Py_ssize_t>(piece.value.size()));
        }
        if (pair != nullptr) {
            PyList_Append(text, pair);
            Py_DECREF(pair);
        }
    }
    for (const dropped_line& line : dropped_lines(dropped)) {
        PyObject* record =
            Py_BuildValue("(sKs#)", line.kind, static_cast<unsigned long long>(line.count),
                          line.text.data(), static_cast<Py_ssize_t>(line.text.size() - 1));
        if (record != nullptr) {
            PyList_Append(lost, record);
            Py_DECREF(record);
        }
    }
    return Py_BuildValue("{s:N,s:s,s:k,s:k,s:k,s:s,s:N,s:N}", "frames", frames, "format",
                         tune_format_name(t.format), "clock",
                         static_cast<unsigned long>(t.clock_hz), "rate",
                         static_cast<unsigned long>(t.rate_hz), "loop_frame",
                         static_cast<unsigned long>(t.loop_frame), "chip", t.chip.c_str(), "text",
                         text, "dropped", lost);
}

// ---- Decoder: the streaming decoder, a block at a time.

struct decoder_object {
    PyObject ob_base; // PyObject_HEAD
    regthaw_stream* stream;
    // Needed because decoder_take lets go of the interpreter's lock while it decodes. It guards
    // both stream and ended.
    PyThread_type_lock lock; // one call at a time from any thread
    bool ended;
};

PyObject* decoder_new(PyTypeObject* type, PyObject*, PyObject*) {
    auto* self = reinterpret_cast<decoder_object*>(type->tp_alloc(type, 0));
    if (self == nullptr) {
        return nullptr;
    }
    self->stream = regthaw_stream_new();
    self->lock = PyThread_allocate_lock();
    self->ended = false;
    // Either of the two may be missing. decoder_dealloc copes with both cases, so dropping the
    // object cleans up whatever was made.
    if (self->stream == nullptr || self->lock == nullptr) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(self);
}

void decoder_dealloc(PyObject* self) {
    auto* decoder = reinterpret_cast<decoder_object*>(self);
    regthaw_stream_free(decoder->stream);
    if (decoder->lock != nullptr) {
        PyThread_free_lock(decoder->lock);
    }
    // Frees through the type's slot, the counterpart of the tp_alloc that made the object.
    Py_TYPE(self)->tp_free(self);
}

// Feeds bytes (input_ends: the last of the dump); returns the list of (first_frame, Frames)
// blocks that they complete. The blocks are decoded without the interpreter's lock, into
// rows of the call's own, and made Frames after.
PyObject* decoder_take(decoder_object* self, PyObject* chunk, bool input_ends) {
    Py_buffer input{};
    if (chunk != nullptr && PyObject_GetBuffer(chunk, &input, PyBUF_SIMPLE) != 0) {
        return nullptr;
    }
    struct block_made {
        unsigned first;
        unsigned frames;
        std::size_t at; // in rows, frame after frame
    };
    std::vector<block_made> made;
    std::vector<std::uint8_t> rows_made;
    int status = REGTHAW_NEED_INPUT;
    bool out_of_memory = false;
    Py_BEGIN_ALLOW_THREADS;
    PyThread_acquire_lock(self->lock, WAIT_LOCK);
    const auto* at = static_cast<const std::uint8_t*>(input.buf);
    auto left = static_cast<std::size_t>(input.len);
    static const std::uint8_t nothing = 0;
    while (!self->ended) {
        const std::uint8_t* rows[REGTHAW_REGISTER_COUNT];
        unsigned first = 0;
        unsigned frames = 0;
        std::size_t consumed = 0;
        status = regthaw_stream_decode(self->stream, left > 0 ? at : &nothing, left,
                                       input_ends ? 1 : 0, &consumed, rows, &first, &frames);
        at += consumed;
        left -= consumed;
        if (status == REGTHAW_BLOCK) {
            try {
                const std::size_t start = rows_made.size();
                rows_made.resize(start + std::size_t{frames} * registers);
                for (unsigned f = 0; f < frames; ++f) {
                    for (Py_ssize_t r = 0; r < registers; ++r) {
                        rows_made[start + f * registers + static_cast<std::size_t>(r)] = rows[r][f];
                    }
                }
                made.push_back({first, frames, start});
            } catch (const std::bad_alloc&) {
                out_of_memory = true;
                break;
            }
            continue;
        }
        if (status == REGTHAW_END) {
            self->ended = true;
        }
        break;
    }
    PyThread_release_lock(self->lock);
    Py_END_ALLOW_THREADS;
    if (chunk != nullptr) {
        PyBuffer_Release(&input);
    }
    if (out_of_memory) {
        return PyErr_NoMemory();
    }
    PyObject* blocks = PyList_New(0);
    for (std::size_t k = 0; blocks != nullptr && k < made.size(); ++k) {
        frames_object* block = new_frames(made[k].frames);
        PyObject* pair = nullptr;
        if (block != nullptr) {
            std::memcpy(block->rows, rows_made.data() + made[k].at,
                        std::size_t{made[k].frames} * registers);
            pair = Py_BuildValue("(IN)", made[k].first, block);
        }
        if (pair == nullptr || PyList_Append(blocks, pair) != 0) {
            Py_XDECREF(pair);
            Py_CLEAR(blocks);
            break;
        }
        Py_DECREF(pair);
    }
    if (blocks == nullptr) {
        return nullptr;
    }
    const bool cut =
        status == REGTHAW_ERROR_TRUNCATED || (status >= 0 && input_ends && !self->ended);
    if (status >= 0 && !cut) {
        return blocks;
    }
    // The blocks that this call decoded before the failure go with the exception: in
    // .blocks as the call would have returned them, and in .frames one after another.
    frames_object* frames = new_frames(static_cast<Py_ssize_t>(rows_made.size() / registers));
    if (frames == nullptr) {
        Py_DECREF(blocks);
        return nullptr;
    }
    if (!rows_made.empty()) {
        std::memcpy(frames->rows, rows_made.data(), rows_made.size());
    }
    raise_status(cut ? REGTHAW_ERROR_TRUNCATED : status, cut ? truncated_type : nullptr,
                 reinterpret_cast<PyObject*>(frames), blocks);
    Py_DECREF(frames);
    Py_DECREF(blocks);
    return nullptr;
}

PyObject* decoder_feed(PyObject* self, PyObject* chunk) {
    return decoder_take(reinterpret_cast<decoder_object*>(self), chunk, false);
}

PyObject* decoder_end(PyObject* self, PyObject*) {
    // No chunk, only the word that the input is over. This lets the library decode a last block
    // for which it was still waiting for more bytes.
    return decoder_take(reinterpret_cast<decoder_object*>(self), nullptr, true);
}

PyObject* decoder_reset(PyObject* self, PyObject*) {
    auto* decoder = reinterpret_cast<decoder_object*>(self);
    // Under the decoder's lock, as a feed from another thread takes it.
    Py_BEGIN_ALLOW_THREADS;
    PyThread_acquire_lock(decoder->lock, WAIT_LOCK);
    regthaw_stream_reset(decoder->stream);
    // Cleared together with the stream, as decoder_take would otherwise skip its loop and decode
    // nothing of the new dump.
    decoder->ended = false;
    PyThread_release_lock(decoder->lock);
    Py_END_ALLOW_THREADS;
    Py_RETURN_NONE;
}

PyMethodDef decoder_methods[] = {
    {"feed", decoder_feed, METH_O,
     "feed(chunk) -> list of (first_frame, Frames): the blocks that chunk completes."},
    {"end", decoder_end, METH_NOARGS,
     "end() -> list of (first_frame, Frames): says that the dump is over; its last blocks."},
    {"reset", decoder_reset, METH_NOARGS, "Starts again, for a new dump."},
    {nullptr, nullptr, 0, nullptr}};

// The object holds no references to Python objects, so it can't be part of a cycle and needs no
// support for the garbage collector.
PyTypeObject decoder_type = [] {
    PyTypeObject type{PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = "regthaw.Decoder";
    type.tp_basicsize = sizeof(decoder_object);
    type.tp_dealloc = decoder_dealloc;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_doc = "Decoder(): decodes a packed dump fed in chunks of any size, a block of 128\n"
                  "frames at a time.";
    type.tp_methods = decoder_methods;
    type.tp_new = decoder_new;
    return type;
}();

PyMethodDef module_methods[] = {
    {"decode", decode, METH_O, "decode(data) -> Frames: a whole packed dump's frames."},
    {"encode", encode, METH_O,
     "encode(frames) -> bytes: the packed dump of (N, 14) frames, in the fewest bits."},
    {"to_ym2", to_ym2, METH_O, "to_ym2(frames) -> bytes: the raw YM2 file of the frames."},
    {"_read", read_tune, METH_VARARGS, "_read(data, clock_hz, rate_hz) -> dict: a tune's parts."},
    {nullptr, nullptr, 0, nullptr}};

// The size of -1 says that the module keeps its state in globals, here the two exception types and
// the static types, so it can't be set up separately for each subinterpreter.
PyModuleDef module = {PyModuleDef_HEAD_INIT,
                      "regthaw._regthaw",
                      "Packed register dumps of AY-3-8910 and YM2149 sound chips.",
                      -1,
                      module_methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

} // namespace

PyMODINIT_FUNC PyInit__regthaw() {
    if (PyType_Ready(&frames_type) < 0 || PyType_Ready(&decoder_type) < 0) {
        return nullptr;
    }
    PyObject* m = PyModule_Create(&module);
    if (m == nullptr) {
        return nullptr;
    }
    error_type = PyErr_NewExceptionWithDoc(
        "regthaw.Error", "A library status; .status is its name.", nullptr, nullptr);
    truncated_type = PyErr_NewExceptionWithDoc(
        "regthaw.TruncatedError",
        "A dump cut short; .frames holds the frames decoded before (from a Decoder, those that\n"
        "the failing call decoded, also in .blocks as the call returns them).",
        error_type, nullptr);
    if (error_type == nullptr || truncated_type == nullptr ||
        PyModule_AddObjectRef(m, "Error", error_type) < 0 ||
        PyModule_AddObjectRef(m, "TruncatedError", truncated_type) < 0 ||
        PyModule_AddObjectRef(m, "Frames", reinterpret_cast<PyObject*>(&frames_type)) < 0 ||
        PyModule_AddObjectRef(m, "Decoder", reinterpret_cast<PyObject*>(&decoder_type)) < 0 ||
        PyModule_AddStringConstant(m, "library_version", regthaw_version_string()) < 0) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
