# bench_endings: the cost of ending detection against the render it watches.
add_executable(bench_endings ${CMAKE_CURRENT_LIST_DIR}/bench_endings.cpp)
target_link_libraries(bench_endings PRIVATE chiplark_songs chiplark_core benchmark::benchmark)
target_compile_definitions(bench_endings PRIVATE CHIPLARK_EXAMPLES_DIR="${CMAKE_BINARY_DIR}/examples")
if(TARGET examples)
  add_dependencies(bench_endings examples)
endif()
