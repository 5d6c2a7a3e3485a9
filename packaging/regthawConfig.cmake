# find_package(regthaw 1) gives the target regthaw::regthaw (the shared library) and
# regthaw::regthaw_static.
include("${CMAKE_CURRENT_LIST_DIR}/regthawTargets.cmake")
