// regfreeze: packs a YM file into a packed register dump.
#include "destination.hpp"
#include "freezer.hpp"
#include "messages.hpp"

int main(int argc, char** argv) {
    ignore_write_signals();
    dropped_parts dropped;
    status_details details;
    const status_code status = run_regfreeze(argc, argv, dropped, details);
    if (status == status_code::ok) {
        print_dropped(dropped);
    }
    print_message(status, regfreeze_usage, details);
    return exit_status_for(status);
}
