# Builds the regthaw Python package: its extension over libregthaw's sources, the tune
# readers and the conversion, for Debian's own Python 3 (pip install --no-build-isolation .
# from the checkout). The sources are the lists of cmake/sources.cmake, which the CMake
# build takes too.
import re
import subprocess

from setuptools import Extension, setup


def source_lists(path="cmake/sources.cmake"):
    """The lists that path sets, by name: set(NAME file file ...)."""
    with open(path) as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    return {name: files.split() for name, files in re.findall(r"set\((\w+)\s+([^)]*)\)", text)}


lists = source_lists()
sources = (lists["REGTHAW_PYTHON_SOURCES"] + lists["REGTHAW_LIBRARY_SOURCES"] +
           lists["REGTHAW_TUNE_SOURCES"] + lists["REGTHAW_CONVERT_SOURCES"])
lhasa = subprocess.run(["pkg-config", "--cflags-only-I", "liblhasa"], capture_output=True, text=True,
                       check=True).stdout.split()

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
            sources=sources,
            include_dirs=["include", "packed", "common", "sound", "tunes", "convert", "python/regthaw"] +
            [d[2:] for d in lhasa],
            libraries=["lhasa", "z"],
            # The renderer gives the same bits as the library built by CMake: no fused multiply-adds.
            extra_compile_args=["-std=c++20", "-O3", "-fvisibility=hidden", "-ffp-contract=off"],
            language="c++",
        )
    ],
    zip_safe=False,
)
