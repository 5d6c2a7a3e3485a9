# Builds the regthaw Python package: its extension over libregthaw's sources, for Debian's
# own Python 3 (pip install --no-build-isolation . from the checkout).
from setuptools import Extension, setup

library = ["packed/bit_reader.cpp", "packed/packed_dump.cpp", "packed/packed_dump_writer.cpp",
           "packed/packed_stream.cpp", "packed/public_api.cpp", "packed/row_coding.cpp"]

setup(
    name="regthaw",
    version="1.2.0",
    description="Packed register dumps of AY-3-8910 and YM2149 sound chips",
    license="MIT",
    packages=["regthaw"],
    package_dir={"": "python"},
    package_data={"regthaw": ["py.typed", "__init__.pyi"]},
    ext_modules=[
        Extension(
            "regthaw._regthaw",
            sources=["python/regthaw/_regthaw.cpp"] + library,
            include_dirs=["include", "packed", "common"],
            extra_compile_args=["-std=c++20", "-fvisibility=hidden"],
            language="c++",
        )
    ],
    zip_safe=False,
)
