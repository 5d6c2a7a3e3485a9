// Frames: N frames of 14 registers, frame after frame, as an (N, 14) uint8 buffer that
// numpy views without a copy; and the module's functions over them: decode, encode and
// to_ym2.
#include <cstring>
#include <new>
#include <vector>

#include "extension.hpp"

int read_only_view(PyObject* self, Py_buffer* view, int flags, const table_view& table,
                   const char* refusal) {
    if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
        PyErr_SetString(PyExc_BufferError, refusal);
        view->obj = nullptr;
        return -1;
    }
    view->obj = Py_NewRef(self);
    view->buf = table.data;
    view->len = table.shape[0] * table.shape[1] * table.itemsize;
    view->readonly = 1;
    view->itemsize = table.itemsize;
    view->format =
        (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? const_cast<char*>(table.format) : nullptr;
    view->ndim = 2;
    view->shape = (flags & PyBUF_ND) == PyBUF_ND ? table.shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? table.strides : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    if (view->shape == nullptr) {
        view->ndim = 1; // a plain buffer of the rows, one after another
    }
    return 0;
}

void rows_from_planes(const std::uint8_t* const planes[REGTHAW_REGISTER_COUNT], std::size_t count,
                      std::uint8_t* rows) {
    for (std::size_t f = 0; f < count; ++f) {
        for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
            rows[f * REGTHAW_REGISTER_COUNT + r] = planes[r][f];
        }
    }
}

namespace {

void frames_dealloc(PyObject* self) {
    auto* frames = reinterpret_cast<frames_object*>(self);
    PyTypeObject* type = Py_TYPE(self);
    if (frames->base != nullptr) {
        Py_DECREF(frames->base);
    } else {
        PyMem_Free(frames->rows);
    }
    PyObject_Free(self);
    Py_DECREF(type); // each instance of a heap type holds a reference to it
}

int frames_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    auto* frames = reinterpret_cast<frames_object*>(self);
    return read_only_view(self, view, flags, {frames->rows, 1, "B", frames->shape, frames->strides},
                          "Frames are read-only");
}

Py_ssize_t frames_length(PyObject* self) {
    return reinterpret_cast<frames_object*>(self)->count;
}

// Frame i's 14 register values, as bytes.
PyObject* frames_item(PyObject* self, Py_ssize_t i) {
    auto* frames = reinterpret_cast<frames_object*>(self);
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
        if (i == -1 && PyErr_Occurred() != nullptr) {
            return nullptr;
        }
        return frames_item(self, i < 0 ? i + frames->count : i);
    }
    if (!PySlice_Check(key)) {
        return PyErr_Format(PyExc_TypeError, "Frames indices must be integers or slices, not %s",
                            Py_TYPE(key)->tp_name);
    }
    Py_ssize_t start = 0;
    Py_ssize_t stop = 0;
    Py_ssize_t step = 0;
    if (PySlice_Unpack(key, &start, &stop, &step) != 0) {
        return nullptr;
    }
    const Py_ssize_t length = PySlice_AdjustIndices(frames->count, &start, &stop, step);
    if (step == 1) {
        auto* slice = PyObject_New(frames_object, Py_TYPE(self));
        if (slice == nullptr) {
            return nullptr;
        }
        slice->count = length;
        slice->rows = frames->rows + start * registers;
        slice->base = Py_NewRef(frames->base != nullptr ? frames->base : self);
        slice->shape[0] = length;
        slice->shape[1] = registers;
        slice->strides[0] = registers;
        slice->strides[1] = 1;
        return reinterpret_cast<PyObject*>(slice);
    }
    frames_object* copy = new_frames(state_of_type(Py_TYPE(self)), length);
    if (copy == nullptr) {
        return nullptr;
    }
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
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(frames->rows),
                                     frames->count * registers);
}

PyObject* frames_repr(PyObject* self) {
    return PyUnicode_FromFormat("<regthaw.Frames of %zd frames>",
                                reinterpret_cast<frames_object*>(self)->count);
}

PyGetSetDef frames_getset[] = {
    {"frame_count", frames_frame_count, nullptr, "The number of frames.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyMethodDef frames_methods[] = {
    {"tobytes", frames_tobytes, METH_NOARGS, "The frames' bytes, frame after frame."},
    {nullptr, nullptr, 0, nullptr}};

constexpr const char* frames_doc =
    "Frames of the chip's 14 registers: an (N, 14) uint8 buffer, C-contiguous,\n"
    "read-only; len() and indexing give frames as bytes of 14 values, and a\n"
    "slice is Frames (sharing these frames' memory where its step is 1).";

PyType_Slot frames_slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(frames_dealloc)},
                              {Py_tp_repr, reinterpret_cast<void*>(frames_repr)},
                              {Py_sq_length, reinterpret_cast<void*>(frames_length)},
                              {Py_sq_item, reinterpret_cast<void*>(frames_item)},
                              {Py_mp_length, reinterpret_cast<void*>(frames_length)},
                              {Py_mp_subscript, reinterpret_cast<void*>(frames_subscript)},
                              {Py_bf_getbuffer, reinterpret_cast<void*>(frames_getbuffer)},
                              {Py_tp_getset, frames_getset},
                              {Py_tp_methods, frames_methods},
                              {Py_tp_doc, const_cast<char*>(frames_doc)},
                              {0, nullptr}};

// Made by the module alone: Python code cannot make Frames.
PyType_Spec frames_spec = {"regthaw.Frames", sizeof(frames_object), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION |
                               Py_TPFLAGS_IMMUTABLETYPE,
                           frames_slots};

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

// The magic of a raw YM2 file, before its 14 planes.
constexpr char ym2_magic[] = "YM2!";
constexpr Py_ssize_t ym2_magic_bytes = sizeof ym2_magic - 1;

} // namespace

bool rows_of(PyObject* frames, std::vector<std::uint8_t>& rows, Py_ssize_t& count) {
    frames_given given;
    if (!take_frames(frames, given)) {
        return false;
    }
    count = given.count;
    std::vector<std::uint8_t> planes;
    try {
        planes.resize(static_cast<std::size_t>(count * registers));
        rows.resize(planes.size());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
    if (!copy_planes(given, planes.data())) {
        return false;
    }
    const std::uint8_t* plane_rows[REGTHAW_REGISTER_COUNT];
    for (Py_ssize_t r = 0; r < registers; ++r) {
        plane_rows[r] = planes.data() + r * count;
    }
    rows_from_planes(plane_rows, static_cast<std::size_t>(count), rows.data());
    return true;
}

PyTypeObject* make_frames_type(PyObject* module) {
    return reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &frames_spec, nullptr));
}

frames_object* new_frames(const module_state* state, Py_ssize_t count) {
    auto* frames = PyObject_New(frames_object, state->frames_type);
    if (frames == nullptr) {
        return nullptr;
    }
    frames->count = count;
    frames->base = nullptr;
    frames->rows =
        static_cast<std::uint8_t*>(PyMem_Malloc(static_cast<std::size_t>(count * registers) + 1));
    frames->shape[0] = count;
    frames->shape[1] = registers;
    frames->strides[0] = registers;
    frames->strides[1] = 1;
    if (frames->rows == nullptr) {
        Py_DECREF(frames);
        PyErr_NoMemory();
        return nullptr;
    }
    return frames;
}

// ---- decode

PyObject* decode(PyObject* module, PyObject* data) {
    const module_state* state = state_of(module);
    Py_buffer input;
    if (PyObject_GetBuffer(data, &input, PyBUF_SIMPLE) != 0) {
        return nullptr;
    }
    const auto* dump = static_cast<const std::uint8_t*>(input.buf);
    const auto size = static_cast<std::size_t>(input.len);
    unsigned frame_count = 0;
    if (const int read = regthaw_frame_count(dump, size, &frame_count); read != REGTHAW_OK) {
        PyBuffer_Release(&input);
        return raise_status(state, read);
    }
    frames_object* frames = new_frames(state, frame_count);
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
    raise_status(state, status, status == REGTHAW_ERROR_TRUNCATED ? state->truncated_type : nullptr,
                 reinterpret_cast<PyObject*>(frames));
    Py_DECREF(frames);
    return nullptr;
}

// ---- encode and to_ym2: planes from any (N, 14) uint8 buffer or nested sequences.

PyObject* encode(PyObject* module, PyObject* frames) {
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
        return status == REGTHAW_ERROR_OUT_OF_MEMORY ? PyErr_NoMemory()
                                                     : raise_status(state_of(module), status);
    }
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out.data()),
                                     static_cast<Py_ssize_t>(written));
}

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
