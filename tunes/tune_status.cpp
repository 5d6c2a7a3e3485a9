// The readers' statuses, named once.
#include "tune_status.hpp"

const char* tune_status_name(tune_status status) {
    switch (status) {
    case tune_status::ok:
        return "ok";
    case tune_status::too_short:
        return "too short";
    case tune_status::truncated:
        return "truncated";
    case tune_status::out_of_memory:
        return "out of memory";
    case tune_status::too_large:
        return "too large";
    case tune_status::too_many_frames:
        return "too many frames";
    case tune_status::unknown_kind:
        return "unknown kind";
    case tune_status::old_kind:
        return "old kind";
    case tune_status::check_missing:
        return "check missing";
    case tune_status::no_ay_chip:
        return "no AY chip";
    case tune_status::unknown_command:
        return "unknown command";
    case tune_status::gzip_damaged:
        return "gzip damaged";
    case tune_status::archive_damaged:
        return "archive damaged";
    case tune_status::archive_not_one_file:
        return "archive not one file";
    case tune_status::archive_method_unknown:
        return "archive method unknown";
    case tune_status::archive_crc_mismatch:
        return "archive CRC mismatch";
    }
    return "unknown";
}
