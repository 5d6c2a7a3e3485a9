// Fuzz target: any bytes at all, read as a VGM log, and by the sources' reader, which takes
// them as a VGZ file where they start as gzip.
#include "tune_fuzz.hpp"
#include "vgm_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tune tune;
    tune_details details;
    check_the_tune_read(read_vgm_file({data, size}, tune, details), tune);
    check_the_tune_read(read_tune_source({data, size}, tune, details), tune);
    return 0;
}
