# The Linux build ships as a Debian package, which is also what the updater
# installs on Linux. The install rules themselves come from install.cmake.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "plenavo")
set(CPACK_PACKAGE_VENDOR "${PLENAVO_COMPANY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PLENAVO_PRODUCT}: the desktop shell of the Plenavo web application")
set(CPACK_PACKAGE_CONTACT "${PLENAVO_COMPANY}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
# Library dependencies are read from the installed binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# WebKit runs the web process under these; without them it cannot start one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
set(CPACK_STRIP_FILES ON)
include(CPack)
