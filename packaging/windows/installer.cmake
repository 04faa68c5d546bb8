# The Windows installer: Plenavo-<version>-setup.exe built with makensis from
# packaging/windows/plenavo.nsi, and beside it the minisign signature the
# update check verifies. For the Windows cross build only:
#
#   include(packaging/windows/installer.cmake)
#   plenavo_add_installer(installer PROGRAM plenavo LOADER ${WEBVIEW2_LOADER_DLL}
#                         VERSION ${PROJECT_VERSION})
#
#   plenavo_add_installer(<target> PROGRAM <target or file> LOADER <file>
#                         VERSION <version> [OUTPUT_DIRECTORY <dir>]
#                         [SIGNING_KEY <minisign secret key file>])
#
# The signing key defaults to the cache variable PLENAVO_SIGNING_KEY; with
# neither, only the installer is made. The maker's key stays outside the
# repository; a key with a password makes minisign ask for it during the
# build. The trusted comment is always "version:<version>": the update check
# refuses a package whose signed version differs from the one the manifest
# announces, so an old signed installer cannot be passed off as a new one.

set(PLENAVO_SIGNING_KEY "" CACHE FILEPATH "minisign secret key that signs the Windows installer")
set(PLENAVO_NSIS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/plenavo.nsi")
set(PLENAVO_INSTALLER_ICON "${CMAKE_CURRENT_LIST_DIR}/../../icons/icon.ico")

function(plenavo_add_installer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM;LOADER;VERSION;OUTPUT_DIRECTORY;SIGNING_KEY" "")
  foreach(required PROGRAM LOADER VERSION)
    if(NOT arg_${required})
      message(FATAL_ERROR "plenavo_add_installer: ${required} is required")
    endif()
  endforeach()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  endif()
  if(NOT DEFINED arg_SIGNING_KEY)
    set(arg_SIGNING_KEY "${PLENAVO_SIGNING_KEY}")
  endif()

  find_program(PLENAVO_MAKENSIS makensis REQUIRED)

  if(TARGET ${arg_PROGRAM})
    set(program "$<TARGET_FILE:${arg_PROGRAM}>")
    set(program_dep ${arg_PROGRAM})
  else()
    set(program "${arg_PROGRAM}")
    set(program_dep "${arg_PROGRAM}")
  endif()

  # The file version resource takes four numbers only: 1.5.0-beta.1 is 1.5.0.0.
  if(NOT arg_VERSION MATCHES "^v?([0-9]+)\\.([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "plenavo_add_installer: VERSION '${arg_VERSION}' is not a semantic version")
  endif()
  set(quad "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")

  set(setup "${arg_OUTPUT_DIRECTORY}/Plenavo-${arg_VERSION}-setup.exe")
  add_custom_command(
    OUTPUT "${setup}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${arg_OUTPUT_DIRECTORY}"
    COMMAND ${PLENAVO_MAKENSIS} -V2 -NOCD
            "-DVERSION=${arg_VERSION}" "-DVERSION_QUAD=${quad}"
            "-DPROGRAM=${program}" "-DLOADER=${arg_LOADER}"
            "-DICON=${PLENAVO_INSTALLER_ICON}" "-DOUTFILE=${setup}"
            "${PLENAVO_NSIS_SCRIPT}"
    DEPENDS "${PLENAVO_NSIS_SCRIPT}" "${PLENAVO_INSTALLER_ICON}" "${arg_LOADER}" ${program_dep}
    COMMENT "Windows installer Plenavo-${arg_VERSION}-setup.exe"
    VERBATIM)
  set(outputs "${setup}")

  if(arg_SIGNING_KEY)
    find_program(PLENAVO_MINISIGN minisign REQUIRED)
    add_custom_command(
      OUTPUT "${setup}.minisig"
      COMMAND ${PLENAVO_MINISIGN} -S -s "${arg_SIGNING_KEY}" -m "${setup}" -x "${setup}.minisig"
              -t "version:${arg_VERSION}"
      DEPENDS "${setup}" "${arg_SIGNING_KEY}"
      COMMENT "Signing Plenavo-${arg_VERSION}-setup.exe"
      # minisign asks for the key's password on the terminal.
      USES_TERMINAL
      VERBATIM)
    list(APPEND outputs "${setup}.minisig")
  else()
    message(STATUS "${target}: no PLENAVO_SIGNING_KEY, the installer is left unsigned")
  endif()

  add_custom_target(${target} DEPENDS ${outputs})
endfunction()
