# bench_pipeline: the whole playback path (one nsf_frame plus one frame of
# rendering at 44100 Hz, 16 bit) over 600 s of every example song and of
# the start song of every corpus file.
add_executable(bench_pipeline ${CMAKE_CURRENT_LIST_DIR}/bench_pipeline.cpp)
target_link_libraries(bench_pipeline PRIVATE chiplark_core benchmark::benchmark)
get_filename_component(_pipeline_corpus ${CMAKE_SOURCE_DIR}/../shared/nsf ABSOLUTE)
target_compile_definitions(bench_pipeline PRIVATE
  CHIPLARK_EXAMPLES_DIR="${CMAKE_BINARY_DIR}/examples"
  CHIPLARK_CORPUS_DIR="${_pipeline_corpus}")
if(TARGET examples)
  add_dependencies(bench_pipeline examples)
endif()
