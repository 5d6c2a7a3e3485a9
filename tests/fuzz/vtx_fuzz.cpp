// Fuzz target: any bytes at all, read as a VTX file, unpacking no more than 1 MiB.
#include "tune_fuzz.hpp"
#include "vtx_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tune tune;
    tune_details details;
    check_the_tune_read(read_vtx_file({data, size}, std::size_t{1} << 20, tune, details), tune);
    return 0;
}
