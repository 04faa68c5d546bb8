# The Windows side of the cross build, after the logic: the Win32 adapters.
# Only these include <windows.h>; the program and its pieces join here.
file(GLOB PLENAVO_WINDOWS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/main/platform/windows/*.cpp)
add_library(plenavo_windows STATIC ${PLENAVO_WINDOWS_SOURCES})
target_compile_definitions(plenavo_windows PUBLIC NOMINMAX UNICODE _UNICODE)
target_link_libraries(plenavo_windows PUBLIC plenavo_logic shell32 advapi32 bcrypt)
