# What every run of wine from CMake is given (the shell scripts' side is
# scripts/lib/wine-env.sh): no debug lines, no offer to install Mono or Gecko,
# no window. The prefix (WINEPREFIX) is the caller's.
set(TAVIK_WINE_VARIABLES WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" DISPLAY= WAYLAND_DISPLAY=)

# In a script run with cmake -P: the same variables in its own environment.
macro(tavik_set_wine_environment)
  foreach(assignment IN LISTS TAVIK_WINE_VARIABLES)
    string(FIND "${assignment}" "=" at)
    string(SUBSTRING "${assignment}" 0 ${at} name)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${assignment}" ${at} -1 value)
    set(ENV{${name}} "${value}")
  endforeach()
endmacro()
