# fuzz_nsf_play: arbitrary bytes played as a song for 60 frames; also the
# seed writer that puts the test-support songs out as corpus files.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_flags.inc)
add_executable(fuzz_nsf_play ${CMAKE_CURRENT_LIST_DIR}/fuzz_nsf_play.cpp)
target_link_libraries(fuzz_nsf_play PRIVATE chiplark_core chiplark_fuzz_flags)

add_executable(fuzz_write_seeds ${CMAKE_CURRENT_LIST_DIR}/write_seeds.cpp)
target_link_libraries(fuzz_write_seeds PRIVATE chiplark_test_support)
