# Each library's sources, listed once, from the project's root: the native build, the
# WebAssembly build and the Python package's setup.py all take them from here.

# libregthaw: the format and the chip's sound, under include/regthaw.h.
set(REGTHAW_LIBRARY_SOURCES
    packed/bit_reader.cpp
    packed/frame_rows.cpp
    packed/packed_dump.cpp
    packed/packed_dump_writer.cpp
    packed/packed_stream.cpp
    packed/public_api.cpp
    packed/row_coding.cpp
    sound/blep.cpp
    sound/chip.cpp
    sound/sound_api.cpp
    sound/synth.cpp
    sound/seek.cpp)

# The tune readers and retuning.
set(REGTHAW_TUNE_SOURCES
    tunes/frames_from_writes.cpp
    tunes/gzip_stream.cpp
    tunes/lha_archive.cpp
    tunes/psg_file.cpp
    tunes/retune.cpp
    tunes/tune.cpp
    tunes/tune_source.cpp
    tunes/tune_status.cpp
    tunes/vgm_file.cpp
    tunes/vtx_file.cpp
    tunes/ym_file.cpp)

# The conversion that the front ends share: a tune read and packed, what a dump keeps, the
# lines and the messages.
set(REGTHAW_CONVERT_SOURCES
    convert/dump_keeps.cpp
    convert/messages.cpp
    convert/tune_packing.cpp
    convert/tune_sound.cpp
    convert/wav_file.cpp)

# The Python package's extension.
set(REGTHAW_PYTHON_SOURCES
    python/regthaw/decoder.cpp
    python/regthaw/frames.cpp
    python/regthaw/module.cpp
    python/regthaw/reading.cpp
    python/regthaw/sound.cpp)
