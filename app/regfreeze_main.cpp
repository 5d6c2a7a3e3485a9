// regfreeze: packs a YM file into a packed register dump.
#include "freezer.hpp"
#include "process_setup.hpp"
#include "report.hpp"

int main(int argc, char** argv) {
    reserve_standard_descriptors();
    ignore_write_signals();
    dropped_parts dropped;
    status_details details;
    const status_code status = run_regfreeze(argc, argv, dropped, details);
    print_message(status, regfreeze_usage, details);
    return exit_status_for(status);
}
