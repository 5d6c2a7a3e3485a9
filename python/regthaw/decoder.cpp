// regthaw.Decoder: the library's streaming decoder, fed chunks of any size from any thread,
// one call at a time, handing out a block of 128 frames at a time.
#include <cstring>
#include <new>
#include <vector>

#include "extension.hpp"

namespace {

struct decoder_object {
    PyObject ob_base; // PyObject_HEAD
    regthaw_stream* stream;
    PyThread_type_lock lock; // one call at a time from any thread
    bool ended;
};

PyObject* decoder_new(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    if (PyTuple_Size(args) != 0 || (keywords != nullptr && PyDict_Size(keywords) != 0)) {
        PyErr_SetString(PyExc_TypeError, "Decoder() takes no arguments");
        return nullptr;
    }
    auto* self = reinterpret_cast<decoder_object*>(type->tp_alloc(type, 0));
    if (self == nullptr) {
        return nullptr;
    }
    self->stream = regthaw_stream_new();
    self->lock = PyThread_allocate_lock();
    self->ended = false;
    if (self->stream == nullptr || self->lock == nullptr) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(self);
}

void decoder_dealloc(PyObject* self) {
    auto* decoder = reinterpret_cast<decoder_object*>(self);
    PyTypeObject* type = Py_TYPE(self);
    regthaw_stream_free(decoder->stream);
    if (decoder->lock != nullptr) {
        PyThread_free_lock(decoder->lock);
    }
    type->tp_free(self);
    Py_DECREF(type); // each instance of a heap type holds a reference to it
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
                rows_from_planes(rows, frames, rows_made.data() + start);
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
    const module_state* state = state_of_type(Py_TYPE(self));
    if (out_of_memory) {
        return PyErr_NoMemory();
    }
    PyObject* blocks = PyList_New(0);
    for (std::size_t k = 0; blocks != nullptr && k < made.size(); ++k) {
        frames_object* block = new_frames(state, made[k].frames);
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
    frames_object* frames =
        new_frames(state, static_cast<Py_ssize_t>(rows_made.size() / registers));
    if (frames == nullptr) {
        Py_DECREF(blocks);
        return nullptr;
    }
    if (!rows_made.empty()) {
        std::memcpy(frames->rows, rows_made.data(), rows_made.size());
    }
    raise_status(state, cut ? REGTHAW_ERROR_TRUNCATED : status,
                 cut ? state->truncated_type : nullptr, reinterpret_cast<PyObject*>(frames),
                 blocks);
    Py_DECREF(frames);
    Py_DECREF(blocks);
    return nullptr;
}

PyObject* decoder_feed(PyObject* self, PyObject* chunk) {
    return decoder_take(reinterpret_cast<decoder_object*>(self), chunk, false);
}

PyObject* decoder_end(PyObject* self, PyObject*) {
    return decoder_take(reinterpret_cast<decoder_object*>(self), nullptr, true);
}

PyObject* decoder_reset(PyObject* self, PyObject*) {
    auto* decoder = reinterpret_cast<decoder_object*>(self);
    // Under the decoder's lock, as a feed from another thread takes it.
    Py_BEGIN_ALLOW_THREADS;
    PyThread_acquire_lock(decoder->lock, WAIT_LOCK);
    regthaw_stream_reset(decoder->stream);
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

constexpr const char* decoder_doc =
    "Decoder()\n--\n\n"
    "Decodes a packed dump fed in chunks of any size, a block of 128 frames at a time.";

PyType_Slot decoder_slots[] = {{Py_tp_new, reinterpret_cast<void*>(decoder_new)},
                               {Py_tp_dealloc, reinterpret_cast<void*>(decoder_dealloc)},
                               {Py_tp_methods, decoder_methods},
                               {Py_tp_doc, const_cast<char*>(decoder_doc)},
                               {0, nullptr}};

PyType_Spec decoder_spec = {"regthaw.Decoder", sizeof(decoder_object), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, decoder_slots};

} // namespace

PyTypeObject* make_decoder_type(PyObject* module) {
    return reinterpret_cast<PyTypeObject*>(
        PyType_FromModuleAndSpec(module, &decoder_spec, nullptr));
}
