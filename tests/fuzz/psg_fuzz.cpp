// Fuzz target: any bytes at all, read as a PSG log.
#include "psg_file.hpp"
#include "tune_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tune tune;
    check_the_tune_read(read_psg_file({data, size}, tune), tune);
    return 0;
}
