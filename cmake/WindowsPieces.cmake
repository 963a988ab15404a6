# The Windows pieces that need neither Qt nor OpenSSL, and their tests: what a
# cross-build with MinGW-w64 can build and Wine can run. Included by the top
# CMakeLists.txt instead of the full build when QUENRITH_WINDOWS_PIECES_ONLY
# is on (the mingw preset).
if(NOT WIN32)
  message(FATAL_ERROR "QUENRITH_WINDOWS_PIECES_ONLY builds for Windows: use the mingw preset")
endif()

set(CMAKE_AUTOMOC OFF)

# GoogleTest from source, built for the target with its own flags.
set(QUENRITH_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's source folder")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory("${QUENRITH_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
add_compile_options(-Wall -Wextra)
if(QUENRITH_WERROR)
  add_compile_options(-Werror)
endif()

set(_launcher "${PROJECT_SOURCE_DIR}/launcher")
add_library(windows_pieces STATIC
  "${_launcher}/support/bcrypt_windows.cpp"
  "${_launcher}/support/sha256_digest_windows.cpp"
  "${_launcher}/support/winhttp_proxy.cpp"
  "${_launcher}/support/winhttp_proxy_windows.cpp"
  "${_launcher}/patch/release_signature_base64.cpp"
  "${_launcher}/patch/release_signature_windows.cpp"
  "${_launcher}/patch/file_stat_info_windows.cpp"
  "${_launcher}/patch/install_files.cpp"
  "${_launcher}/patch/install_files_windows.cpp"
  "${_launcher}/patch/reparse_point_windows.cpp"
  "${_launcher}/patch/patch_failure.cpp"
  "${_launcher}/platform/win_path.cpp"
  "${_launcher}/platform/windows_rules_wide.cpp")
target_include_directories(windows_pieces PUBLIC "${_launcher}")
target_link_libraries(windows_pieces PUBLIC winhttp)

# The signature vectors are compiled into the tests, so the programs need no
# access to the source tree from inside Wine.
set(_fixtures "${PROJECT_SOURCE_DIR}/tests/patch/fixtures/release_signature")
set(_embedded "// Generated from ${_fixtures}\n#include <string>\nnamespace embedded {\n")
foreach(_name message.json test_release_key.pub.b64 message.json.sig.b64 other_test_release_key.pub.b64
    message.json.other_key_sig.b64 message.json.sig.der)
  file(READ "${_fixtures}/${_name}" _hex HEX)
  string(LENGTH "${_hex}" _hexLength)
  math(EXPR _bytes "${_hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" _escaped "${_hex}")
  string(MAKE_C_IDENTIFIER "${_name}" _identifier)
  string(APPEND _embedded "const std::string ${_identifier}(\"${_escaped}\", ${_bytes});\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_fixtures}/${_name}")
endforeach()
string(APPEND _embedded "} // namespace embedded\n")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/embedded_fixtures.h" CONTENT "${_embedded}" @ONLY)

enable_testing()
include(GoogleTest)
file(GLOB _windowsTests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/windows/*_test.cpp")
add_executable(windows_tests ${_windowsTests} "${PROJECT_SOURCE_DIR}/tests/platform/win_path_test.cpp"
  "${PROJECT_SOURCE_DIR}/tests/support/winhttp_proxy_test.cpp")
target_include_directories(windows_tests PRIVATE "${CMAKE_BINARY_DIR}/generated")
target_link_libraries(windows_tests PRIVATE windows_pieces GTest::gtest_main)
gtest_discover_tests(windows_tests
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300)

# The host program's pieces: their own file.
include("${CMAKE_CURRENT_LIST_DIR}/WindowsHostPieces.cmake")
