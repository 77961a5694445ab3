# bench_fm: the FM render, one 60 Hz frame at 44100 Hz with six channels keyed.
add_executable(bench_fm ${CMAKE_CURRENT_LIST_DIR}/bench_fm.cpp)
target_link_libraries(bench_fm PRIVATE chiplark_core benchmark::benchmark)
