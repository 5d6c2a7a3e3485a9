// regthaw.read's half in C++: a tune of any kind that regfreeze reads, through regfreeze's
// own reading (read_for_a_dump), as the frames it packs and the lines it says.
#include <new>

#include "dump_keeps.hpp"
#include "extension.hpp"
#include "tune_packing.hpp"

// _read(data, clock_hz, rate_hz) -> dict: the tune in data, retuned as asked (0: not), its
// frames cut to what a dump keeps (as many as the readers keep, more than a dump's 65535
// too, up to what the largest file read holds), and what regfreeze would say it dropped:
// regfreeze's own reading of a tune.
PyObject* read_tune(PyObject* module, PyObject* args) {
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
        return raise_named(state_of(module), tune_status_name(read));
    }
    frames_object* frames = new_frames(state_of(module), static_cast<Py_ssize_t>(t.frame_count));
    if (frames == nullptr) {
        return nullptr;
    }
    const std::uint8_t* planes[REGTHAW_REGISTER_COUNT];
    for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
        planes[r] = t.registers[r].data();
    }
    rows_from_planes(planes, static_cast<std::size_t>(t.frame_count), frames->rows);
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
