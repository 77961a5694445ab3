# fuzz_sound: random register-write scripts into the sound unit and each
# expansion chip (VRC6, VRC7, FDS, MMC5), rendered in random lengths.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_flags.inc)
add_executable(fuzz_sound ${CMAKE_CURRENT_LIST_DIR}/fuzz_sound.cpp)
target_link_libraries(fuzz_sound PRIVATE chiplark_core chiplark_fuzz_flags)
