# fuzz_plugin_address, fuzz_plugin_options: the add-on's text handling.
# Both build the plugin object with the kits it needs (support, storage,
# app) straight from source, with the window entry points stubbed
# (fuzz_plugin_stubs.cpp), so no display is involved.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_flags.inc)
file(GLOB _fuzz_kit_sources CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/kits/support/*.cpp ${CMAKE_SOURCE_DIR}/kits/storage/*.cpp
     ${CMAKE_SOURCE_DIR}/kits/app/*.cpp)
find_package(Threads REQUIRED)
foreach(_which address options)
  add_executable(fuzz_plugin_${_which}
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_plugin_${_which}.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz_plugin_stubs.cpp
    ${CMAKE_SOURCE_DIR}/plugin/ChiplarkPlugin.cpp ${_fuzz_kit_sources})
  target_include_directories(fuzz_plugin_${_which} PRIVATE ${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/kits/support ${CMAKE_SOURCE_DIR}/kits/storage ${CMAKE_SOURCE_DIR}/kits/app)
  target_link_libraries(fuzz_plugin_${_which} PRIVATE chiplark_core chiplark_shared chiplark_fuzz_flags Threads::Threads)
endforeach()
