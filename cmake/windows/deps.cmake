# Libraries of the Windows cross build. scripts/windows-deps (run by
# scripts/setup) fetches and builds them into a cache outside the clone and
# writes where they are to windows-deps.cmake there. Any of the variables
# below given with -D wins over that file.
#
# Targets: nlohmann_json::nlohmann_json, PkgConfig::SODIUM, PkgConfig::ZIP
# (the names the Linux build gets from pkg-config, so the logic links the same
# way on both), plenavo::webview2 (SDK headers + mingw shim, links ole32).
# Variables: PLENAVO_WEBVIEW2_INCLUDE_DIR, PLENAVO_WEBVIEW2_LOADER_DLL (the
# x64 WebView2Loader.dll that ships beside the program).

if(DEFINED ENV{PLENAVO_CACHE} AND NOT "$ENV{PLENAVO_CACHE}" STREQUAL "")
  set(_plenavo_cache "$ENV{PLENAVO_CACHE}")
else()
  set(_plenavo_cache "$ENV{HOME}/.cache/plenavo")
endif()
set(PLENAVO_CACHE_DIR "${_plenavo_cache}" CACHE PATH "Cache scripts/windows-deps fills")

set(_plenavo_dep_vars PLENAVO_WEBVIEW2_VERSION PLENAVO_WEBVIEW2_DIR PLENAVO_SODIUM_PREFIX PLENAVO_ZIP_PREFIX
    PLENAVO_ZLIB_LIBRARY)
function(_plenavo_read_windows_deps file)
  include("${file}")
  foreach(v IN LISTS _plenavo_dep_vars)
    set(_file_${v} "${${v}}" PARENT_SCOPE)
  endforeach()
endfunction()
if(EXISTS "${PLENAVO_CACHE_DIR}/windows-deps.cmake")
  _plenavo_read_windows_deps("${PLENAVO_CACHE_DIR}/windows-deps.cmake")
endif()
foreach(v IN LISTS _plenavo_dep_vars)
  if(NOT DEFINED CACHE{${v}})
    set(${v} "${_file_${v}}")
  endif()
  if("${${v}}" STREQUAL "" AND NOT v STREQUAL "PLENAVO_WEBVIEW2_VERSION")
    message(FATAL_ERROR "${v} is not known: run scripts/windows-deps (scripts/setup does), "
                        "which fills ${PLENAVO_CACHE_DIR}")
  endif()
endforeach()

# nlohmann_json is header-only: Debian's headers serve as they are, through a
# directory of their own so /usr/include as a whole stays out of the build.
set(_host_include "${CMAKE_BINARY_DIR}/host-include")
if(NOT EXISTS "${_host_include}/nlohmann/json.hpp")
  file(MAKE_DIRECTORY "${_host_include}")
  file(CREATE_LINK /usr/include/nlohmann "${_host_include}/nlohmann" SYMBOLIC)
endif()
if(NOT EXISTS "${_host_include}/nlohmann/json.hpp")
  message(FATAL_ERROR "nlohmann/json.hpp not found (package nlohmann-json3-dev)")
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_host_include}")

add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION "${PLENAVO_SODIUM_PREFIX}/lib/libsodium.a"
  INTERFACE_INCLUDE_DIRECTORIES "${PLENAVO_SODIUM_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS "SODIUM_STATIC=1")

add_library(PkgConfig::ZIP STATIC IMPORTED)
set_target_properties(PkgConfig::ZIP PROPERTIES
  IMPORTED_LOCATION "${PLENAVO_ZIP_PREFIX}/lib/libzip.a"
  INTERFACE_INCLUDE_DIRECTORIES "${PLENAVO_ZIP_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS "ZIP_STATIC"
  INTERFACE_LINK_LIBRARIES "${PLENAVO_ZLIB_LIBRARY};advapi32")

# WebView2 SDK. mingw's header is eventtoken.h where WebView2.h asks for
# EventToken.h; a one-line header of that name in the build tree bridges it.
# With mingw use the IID_* constants, not __uuidof, and skip
# WebView2EnvironmentOptions.h (it needs WRL).
set(PLENAVO_WEBVIEW2_INCLUDE_DIR "${PLENAVO_WEBVIEW2_DIR}/include")
set(PLENAVO_WEBVIEW2_LOADER_DLL "${PLENAVO_WEBVIEW2_DIR}/x64/WebView2Loader.dll")
foreach(f "${PLENAVO_WEBVIEW2_INCLUDE_DIR}/WebView2.h" "${PLENAVO_WEBVIEW2_LOADER_DLL}")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "${f} missing: run scripts/windows-deps")
  endif()
endforeach()
set(_shim "${CMAKE_BINARY_DIR}/webview2-shim")
file(CONFIGURE OUTPUT "${_shim}/EventToken.h" CONTENT "#include <eventtoken.h>\n")
add_library(plenavo::webview2 INTERFACE IMPORTED)
set_target_properties(plenavo::webview2 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_shim};${PLENAVO_WEBVIEW2_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "ole32")
message(STATUS "Windows deps: WebView2 ${PLENAVO_WEBVIEW2_VERSION} (${PLENAVO_WEBVIEW2_DIR}), "
               "libsodium ${PLENAVO_SODIUM_PREFIX}, libzip ${PLENAVO_ZIP_PREFIX}")
