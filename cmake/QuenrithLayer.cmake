# quenrith_add_layer(<name> DEPENDS <targets...>)
# The static library launcher_<name> of one layer folder. Its sources are the
# folder's .cpp files; files ending in _windows.cpp are built only on Windows,
# files ending in _openssl.cpp or _linux.cpp, or starting with linux_, only
# elsewhere. A windows/ subfolder holds further Windows-only sources.
function(quenrith_add_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(WIN32)
    file(GLOB windows_sources CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/windows/*.h")
    list(APPEND sources ${windows_sources})
    list(FILTER sources EXCLUDE REGEX "_(openssl|linux)\\.(cpp|h)$")
    list(FILTER sources EXCLUDE REGEX "/linux_[^/]*\\.(cpp|h)$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows\\.(cpp|h)$")
  endif()
  add_library(launcher_${name} STATIC ${sources})
  target_link_libraries(launcher_${name} PUBLIC ${ARG_DEPENDS})
endfunction()
