# The Windows side of the cross build, after the logic: the Win32 adapters.
# Only these include <windows.h>; the program and its pieces join here.
# Resources (icon, version, manifest) compile with windres.
enable_language(RC)

file(GLOB PLENAVO_WINDOWS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/main/platform/windows/*.cpp)
add_library(plenavo_windows STATIC ${PLENAVO_WINDOWS_SOURCES})
target_compile_definitions(plenavo_windows PUBLIC NOMINMAX UNICODE _UNICODE)
target_link_libraries(plenavo_windows PUBLIC plenavo_logic shell32 advapi32 bcrypt)

# Plenavo-<version>-setup.exe and its signature (target `installer`), once the
# program is part of this build; the signing key is PLENAVO_SIGNING_KEY.
include(${CMAKE_SOURCE_DIR}/packaging/windows/installer.cmake)
if(TARGET plenavo)
  plenavo_add_installer(installer PROGRAM plenavo LOADER ${PLENAVO_WEBVIEW2_LOADER_DLL} VERSION ${PROJECT_VERSION})
endif()
