# Runs tavik.exe under wine as started by LAUNCHER (explorer.exe, or another
# program) and checks what it prints, its exit status and how long it took.
#   cmake -DWINE=... -DWINEPREFIX=... -DLAUNCHER=... -DTAVIK=... -DEXPLORER=ON|OFF -P started_from.cmake
set(ENV{WINEPREFIX} "${WINEPREFIX}")
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/wine-env.cmake)
tavik_set_wine_environment()
execute_process(COMMAND "${WINE}" "${LAUNCHER}" "${TAVIK}" --version
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
# How long tavik.exe itself ran, as the launcher measured it (wine's own
# start-up can take seconds).
string(REGEX MATCH "ran ([0-9]+) ms" ran "${err}")
set(millis "${CMAKE_MATCH_1}")
if(millis STREQUAL "")
  message(FATAL_ERROR "the launcher did not run tavik.exe: status ${status}\n${err}")
endif()
string(REPLACE "\r\n" "\n" out "${out}")
if(EXPLORER)
  set(expected "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n")
  if(NOT status EQUAL 1 OR NOT out STREQUAL expected OR millis LESS 5000)
    message(FATAL_ERROR "started from explorer.exe: status ${status} after ${millis} ms, output:\n${out}\n${err}")
  endif()
else()
  if(NOT status EQUAL 0 OR NOT out STREQUAL "tavik version ${VERSION}\n")
    message(FATAL_ERROR "started by another program: status ${status}, output:\n${out}\n${err}")
  endif()
endif()
