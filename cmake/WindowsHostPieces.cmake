# The host program's Windows pieces that need no Qt (console, title bar theme,
# window frame) and its resource script (icon, version block, manifest), with
# their tests.
# The tests link the compiled resources, so they read the very resources the
# program ships with. Included by WindowsPieces.cmake.
enable_language(RC)

set(_host "${PROJECT_SOURCE_DIR}/host")
add_library(windows_host_pieces STATIC
  "${_host}/windows/console.cpp"
  "${_host}/windows/title_bar.cpp"
  "${_host}/windows/window_frame.cpp")
target_include_directories(windows_host_pieces PUBLIC "${_host}")
target_link_libraries(windows_host_pieces PUBLIC dwmapi advapi32 shcore)

file(GLOB _windowsHostTests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/windows/host/*_test.cpp")
add_executable(windows_host_tests ${_windowsHostTests} "${_host}/windows/quenrith_launcher.rc")
target_include_directories(windows_host_tests PRIVATE
  "$<$<COMPILE_LANGUAGE:RC>:${_host}/windows;${PROJECT_SOURCE_DIR}/assets/icon>")
target_link_libraries(windows_host_tests PRIVATE windows_host_pieces version GTest::gtest_main)
set_property(SOURCE "${_host}/windows/quenrith_launcher.rc" APPEND PROPERTY OBJECT_DEPENDS
  "${_host}/windows/quenrith_launcher.manifest" "${PROJECT_SOURCE_DIR}/assets/icon/quenrith_launcher.ico")
gtest_discover_tests(windows_host_tests
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300)
