# The package and plug-in ID made by tavik.exe's packager under wine are the
# ones the Linux build makes from the same folder and key, byte for byte.
#   cmake -DWINE=... -DWINEPREFIX=... -DFIXTURE=package_fixture.exe -DLINUX_FIXTURE=... -DWORK=... -P same_package.cmake
set(ENV{WINEPREFIX} "${WINEPREFIX}")
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/wine-env.cmake)
tavik_set_wine_environment()
if(NOT EXISTS "${LINUX_FIXTURE}")
  message(FATAL_ERROR "no Linux package_fixture at ${LINUX_FIXTURE} (build the Linux tests first)")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/linux" "${WORK}/windows")
execute_process(COMMAND openssl genrsa -traditional -out "${WORK}/key.pem" 2048 RESULT_VARIABLE status
  OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "openssl genrsa failed: ${status}")
endif()
execute_process(COMMAND "${LINUX_FIXTURE}" "${WORK}/key.pem" "${WORK}/linux"
  OUTPUT_VARIABLE linuxId ERROR_VARIABLE linuxErr RESULT_VARIABLE linuxStatus)
# The work folder's path under wine: Z: is the root of the Linux file system.
string(REPLACE "/" "\\" winWork "Z:${WORK}")
execute_process(COMMAND "${WINE}" "${FIXTURE}" "${winWork}\\key.pem" "${winWork}\\windows"
  OUTPUT_VARIABLE windowsId ERROR_VARIABLE windowsErr RESULT_VARIABLE windowsStatus)
if(NOT linuxStatus EQUAL 0 OR NOT windowsStatus EQUAL 0)
  message(FATAL_ERROR "packaging failed: Linux ${linuxStatus} ${linuxErr}; Windows ${windowsStatus} ${windowsErr}")
endif()
if(NOT linuxId MATCHES "^[a-p]+\n$" OR NOT windowsId STREQUAL linuxId)
  message(FATAL_ERROR "plug-in IDs differ: Linux ${linuxId}, Windows ${windowsId}")
endif()
file(SHA256 "${WORK}/linux/plugin.zip" linuxSum)
file(SHA256 "${WORK}/windows/plugin.zip" windowsSum)
if(NOT linuxSum STREQUAL windowsSum)
  message(FATAL_ERROR "the packages differ: ${WORK}/linux/plugin.zip and ${WORK}/windows/plugin.zip")
endif()
file(SIZE "${WORK}/windows/plugin.zip" size)
message(STATUS "same package (${size} bytes, SHA-256 ${windowsSum}) and ID ${windowsId}")
