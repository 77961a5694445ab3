# fuzz_cpu: random 6502 code in short runs with bank switches, interrupts
# and DMA stalls, on the NSF machine's memory map or on a bare one with
# odd-sized blocks and pages without memory.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_flags.inc)
add_executable(fuzz_cpu ${CMAKE_CURRENT_LIST_DIR}/fuzz_cpu.cpp)
target_link_libraries(fuzz_cpu PRIVATE chiplark_core chiplark_fuzz_flags)
