# How the program is put together, the same on both platforms: files built
# into it, and the builds of it (the shipped one and the test builds), each
# with its own app.json, update endpoints and key. Included after the
# platform's adapters and its `plenavo_app` object library exist.

# Files carried inside the program: `out` defines `name`, a table of `names`
# (what the code looks them up by) and the bytes of `files`, in that order.
function(plenavo_embed out name files names)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAME=${name} "-DFILES=${files}" "-DNAMES=${names}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    VERBATIM)
endfunction()

# The update endpoints of a program build as the C++ initialiser and count
# that build_config.cpp.in takes (one empty entry when there are none).
function(plenavo_endpoints_init endpoints)
  set(init "")
  set(count 0)
  foreach(e IN LISTS endpoints)
    string(APPEND init "\"${e}\", ")
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    set(init "\"\"")
  endif()
  set(PLENAVO_ENDPOINTS_INIT "${init}" PARENT_SCOPE)
  set(PLENAVO_ENDPOINTS_COUNT ${count} PARENT_SCOPE)
endfunction()

# The update stall and whole-check limits of a program variant, in seconds:
# the program's own unless a test build passes UPDATE_STALL / UPDATE_CHECK.
macro(plenavo_update_limits)
  cmake_parse_arguments(limits "" "UPDATE_STALL;UPDATE_CHECK" "" ${ARGN})
  set(PLENAVO_UPDATE_STALL_SECONDS 60)
  set(PLENAVO_UPDATE_CHECK_SECONDS 600)
  if(limits_UPDATE_STALL)
    set(PLENAVO_UPDATE_STALL_SECONDS ${limits_UPDATE_STALL})
  endif()
  if(limits_UPDATE_CHECK)
    set(PLENAVO_UPDATE_CHECK_SECONDS ${limits_UPDATE_CHECK})
  endif()
endmacro()

# One build of the program with its own app.json, update endpoints and key,
# at the top of the build tree, where the tests look for it. VERSION <x.y.z>
# gives it a version of its own (default: the project's), in what the update
# check compares against and, on Windows, in the version resource.
#
# On Windows: a GUI-subsystem program (no console) whose entry stays main(),
# with the icon, version and manifest resources, beside the WebView2Loader.dll
# it ships with. On Linux: with the web-process extension and the HTTPS
# helper built beside it.
#
#   plenavo_variant(NAME app_json endpoints pubkey [VERSION x.y.z]
#                   [UPDATE_STALL s] [UPDATE_CHECK s])
function(plenavo_variant name app_json endpoints pubkey)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "VERSION" "")
  plenavo_update_limits(${arg_UNPARSED_ARGUMENTS})
  if(NOT arg_VERSION)
    set(arg_VERSION "${PROJECT_VERSION}")
  endif()
  if(NOT arg_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "plenavo_variant: VERSION '${arg_VERSION}' is not a semantic version")
  endif()
  set(PLENAVO_VERSION_DOTS "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")
  set(PLENAVO_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
  set(gen ${CMAKE_BINARY_DIR}/gen/${name})
  plenavo_embed(${gen}/app_json.cpp app_json_files "${app_json}" "app.json")
  plenavo_endpoints_init("${endpoints}")
  set(PLENAVO_PUBKEY "${pubkey}")
  set(PLENAVO_VERSION "${arg_VERSION}")
  configure_file(${CMAKE_SOURCE_DIR}/src/main/app/build_config.cpp.in ${gen}/build_config.cpp @ONLY)
  set(sources $<TARGET_OBJECTS:plenavo_app> ${gen}/app_json.cpp ${gen}/build_config.cpp)

  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(PLENAVO_EXE_NAME "${name}")
    set(PLENAVO_ICON_FILE "${CMAKE_SOURCE_DIR}/icons/icon.ico")
    set(PLENAVO_MANIFEST_FILE "${gen}/plenavo.manifest")
    configure_file(${CMAKE_SOURCE_DIR}/src/main/platform/windows/plenavo.manifest.in ${gen}/plenavo.manifest @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/src/main/platform/windows/plenavo.rc.in ${gen}/plenavo.rc @ONLY)
    set_source_files_properties(${gen}/plenavo.rc PROPERTIES
      OBJECT_DEPENDS "${gen}/plenavo.manifest;${CMAKE_SOURCE_DIR}/icons/icon.ico")
    add_executable(${name} WIN32 ${sources} ${gen}/plenavo.rc)
    target_link_libraries(${name} PRIVATE plenavo_windows)
  else()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE plenavo_linux)
    # Only the libraries the program calls: the logic library links what the
    # Windows package reader needs (libzip, and OpenSSL behind it), which the
    # Linux program never calls and would otherwise load at every start.
    target_link_options(${name} PRIVATE LINKER:--as-needed)
    add_dependencies(${name} plenavo_web plenavo-fetch)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
