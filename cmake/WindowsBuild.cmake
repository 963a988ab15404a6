# The whole launcher built for Windows (the windows-mingw preset, or MSVC on
# Windows): the same Windows API settings as the pieces, and, when
# cross-built, the test programs run under Wine.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QUENRITH_WINE wine)
  if(QUENRITH_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${QUENRITH_WINE}")
  endif()
endif()
