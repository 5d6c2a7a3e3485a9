// regthaw: converts a packed register dump into a raw YM2 file.
#include "process_setup.hpp"
#include "report.hpp"
#include "thawer.hpp"

int main(int argc, char** argv) {
    reserve_standard_descriptors();
    ignore_write_signals();
    const status_code status = run_regthaw(argc, argv);
    print_message(status, regthaw_usage);
    return exit_status_for(status);
}
