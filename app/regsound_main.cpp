// regsound: renders a tune or a packed dump to a WAV file.
#include "process_setup.hpp"
#include "report.hpp"
#include "sounder.hpp"

int main(int argc, char** argv) {
    reserve_standard_descriptors();
    ignore_write_signals();
    status_details details;
    const status_code status = run_regsound(argc, argv, details);
    print_message(status, regsound_usage, details);
    return exit_status_for(status);
}
