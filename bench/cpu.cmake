# bench_cpu: emulated CPU cycles per second on a mixed loop, with and
# without a handler list in the store path.
add_executable(bench_cpu ${CMAKE_CURRENT_SOURCE_DIR}/bench_cpu.cpp)
target_link_libraries(bench_cpu PRIVATE chiplark_core benchmark::benchmark)
target_compile_options(bench_cpu PRIVATE -O2)
