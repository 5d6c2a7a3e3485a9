// Fuzz target: any bytes at all, read as a tune file of any kind, raw or the one file of an
// LHA archive, as regfreeze reads its source (its seeds are YM files and their archives).
#include "tune_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tune tune;
    tune_details details;
    check_the_tune_read(read_tune_source({data, size}, tune, details), tune);
    return 0;
}
