# bench_apu: render speed of the console sound unit.
add_executable(bench_apu ${CMAKE_CURRENT_SOURCE_DIR}/bench_apu.cpp)
target_link_libraries(bench_apu PRIVATE chiplark_core benchmark::benchmark)
