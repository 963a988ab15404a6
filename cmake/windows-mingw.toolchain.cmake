# Cross-compiling the whole launcher for 64-bit Windows with MinGW-w64 (the
# -posix compilers, whose C++ library has std::thread) against the libraries
# scripts/windows-sdk builds. Unlike the pieces' toolchain, programs link the
# compiler's runtime as DLLs: Qt's DLLs already do, and one runtime per
# process keeps exceptions and allocations crossing DLLs sound.
#
# The SDK's folder comes from QUENRITH_WINDOWS_SDK (cache or environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT QUENRITH_WINDOWS_SDK AND DEFINED ENV{QUENRITH_WINDOWS_SDK})
  set(QUENRITH_WINDOWS_SDK "$ENV{QUENRITH_WINDOWS_SDK}")
endif()
set(QUENRITH_WINDOWS_SDK "${QUENRITH_WINDOWS_SDK}" CACHE PATH "The Windows SDK (scripts/windows-sdk)")
# Seen again by try_compile's own projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUENRITH_WINDOWS_SDK)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QUENRITH_WINDOWS_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
