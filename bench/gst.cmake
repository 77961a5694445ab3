# bench_gst: the GStreamer element's latencies: the first buffer of a song,
# a seek to 2:00, and a whole song to fakesink (each through a child process).
find_package(PkgConfig REQUIRED)
pkg_check_modules(GST_BENCH REQUIRED IMPORTED_TARGET gstreamer-1.0)
add_executable(bench_gst ${CMAKE_CURRENT_LIST_DIR}/bench_gst.cpp)
target_link_libraries(bench_gst PRIVATE PkgConfig::GST_BENCH benchmark::benchmark)
target_compile_definitions(bench_gst PRIVATE
  CHIPLARK_EXAMPLES_DIR="${CMAKE_BINARY_DIR}/examples"
  CHIPLARK_BINARY="$<TARGET_FILE:chiplark>"
  CHIPLARK_GST_PLUGIN_DIR="${CMAKE_BINARY_DIR}/gst")
add_dependencies(bench_gst gstchiplark chiplark chiplark_plugin examples)
