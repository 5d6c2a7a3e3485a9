// regthaw's run: one packed register dump in, one raw YM2 file out.
#pragma once

#include <string_view>

#include "status.hpp"

inline constexpr std::string_view regthaw_usage = "Usage: regthaw source.prd destination.ym\n"
                                                  "Raw YM files only. Compress with LHA.\n";

// Checks the arguments (program name, source path, destination path), reads the whole
// source, decodes it in memory, and only then creates or replaces the destination.
status_code run_regthaw(int argc, const char* const* argv);
