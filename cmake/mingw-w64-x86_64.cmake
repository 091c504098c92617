# Cross-builds tavik.exe for Windows x64 with Debian's mingw-w64 compilers
# (the -posix ones: the default ones have no std::thread) against the static
# libraries scripts/deps-windows.sh builds. Tests run under wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The libraries are looked for in $TAVIK_WINDOWS_DEPS (default:
# build-windows/deps of the source tree), whose prefixes.cmake names them.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVIK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVIK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVIK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVIK_MINGW_TRIPLET}-windres)

if(DEFINED ENV{TAVIK_WINDOWS_DEPS})
  set(TAVIK_WINDOWS_DEPS "$ENV{TAVIK_WINDOWS_DEPS}")
else()
  get_filename_component(TAVIK_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps" ABSOLUTE)
endif()
if(NOT EXISTS "${TAVIK_WINDOWS_DEPS}/prefixes.cmake")
  message(FATAL_ERROR "No Windows libraries in ${TAVIK_WINDOWS_DEPS}: run scripts/deps-windows.sh")
endif()
include("${TAVIK_WINDOWS_DEPS}/prefixes.cmake")

# Headers, libraries and package files come from the mingw-w64 system folder
# and the library builds only, never from the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVIK_MINGW_TRIPLET} ${TAVIK_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the libraries' .pc files only.
set(_tavik_pc_dirs "")
foreach(_prefix IN LISTS TAVIK_WINDOWS_PREFIXES)
  list(APPEND _tavik_pc_dirs "${_prefix}/lib/pkgconfig" "${_prefix}/share/pkgconfig")
endforeach()
list(APPEND _tavik_pc_dirs "/usr/${TAVIK_MINGW_TRIPLET}/lib/pkgconfig")
string(REPLACE ";" ":" _tavik_pc_path "${_tavik_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_tavik_pc_path}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test programs (and GoogleTest's listing of their tests) run under wine in a
# wine prefix of the build folder's own, without any window.
find_program(TAVIK_WINE wine)
if(TAVIK_WINE AND CMAKE_BINARY_DIR)
  include(${CMAKE_CURRENT_LIST_DIR}/wine-env.cmake)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${TAVIK_WINE_VARIABLES} ${TAVIK_WINE})
endif()
