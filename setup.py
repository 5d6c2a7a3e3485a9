# Builds the regthaw Python package: its extension over libregthaw's sources, for Debian's
# own Python 3 (pip install --no-build-isolation . from the checkout).
import subprocess

from setuptools import Extension, setup

# The tune readers and what regfreeze keeps of a tune, over lhasa and zlib.
tunes = ["tunes/frames_from_writes.cpp", "tunes/gzip_stream.cpp", "tunes/lha_archive.cpp",
         "tunes/psg_file.cpp", "tunes/retune.cpp", "tunes/tune.cpp", "tunes/tune_source.cpp",
         "tunes/vgm_file.cpp", "tunes/vtx_file.cpp", "tunes/ym_file.cpp", "app/dump_keeps.cpp"]
lhasa = subprocess.run(["pkg-config", "--cflags-only-I", "liblhasa"], capture_output=True, text=True,
                       check=True).stdout.split()

library = ["packed/bit_reader.cpp", "packed/frame_rows.cpp", "packed/packed_dump.cpp", "packed/packed_dump_writer.cpp",
           "packed/packed_stream.cpp", "packed/public_api.cpp", "packed/row_coding.cpp"]

setup(
    name="regthaw",
    version="1.4.0",
    description="Packed register dumps of AY-3-8910 and YM2149 sound chips",
    license="MIT",
    packages=["regthaw"],
    package_dir={"": "python"},
    package_data={"regthaw": ["py.typed", "__init__.pyi"]},
    ext_modules=[
        Extension(
            "regthaw._regthaw",
            sources=["python/regthaw/_regthaw.cpp"] + library + tunes,
            include_dirs=["include", "packed", "common", "tunes", "app"] + [d[2:] for d in lhasa],
            libraries=["lhasa", "z"],
            extra_compile_args=["-std=c++20", "-O3", "-fvisibility=hidden"],
            language="c++",
        )
    ],
    zip_safe=False,
)
