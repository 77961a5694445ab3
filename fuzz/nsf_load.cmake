# fuzz_nsf_load: arbitrary bytes into nsf_load from memory.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_flags.inc)
add_executable(fuzz_nsf_load ${CMAKE_CURRENT_LIST_DIR}/fuzz_nsf_load.cpp)
target_link_libraries(fuzz_nsf_load PRIVATE chiplark_core chiplark_fuzz_flags)
