# shellcheck shell=bash
# What every run of wine from a script is given: no debug lines, no offer to
# install Mono or Gecko, no window. The prefix (WINEPREFIX) is the caller's.
#   env "${wine_variables[@]}" wine PROGRAM ...   or   export "${wine_variables[@]}"
# The CMake side is cmake/wine-env.cmake.
# shellcheck disable=SC2034 # read by the scripts that source this file
wine_variables=(WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" DISPLAY= WAYLAND_DISPLAY=)
