# fuzz_nsfe, fuzz_m3u: the song-list readers. songs/ is compiled into each
# target with the fuzzer's coverage, like the core.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_flags.inc)
file(GLOB _fuzz_songs_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/songs/*.cpp)
foreach(_which nsfe m3u)
  add_executable(fuzz_${_which} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${_which}.cpp ${_fuzz_songs_sources})
  target_include_directories(fuzz_${_which} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(fuzz_${_which} PRIVATE chiplark_core chiplark_fuzz_flags)
endforeach()
