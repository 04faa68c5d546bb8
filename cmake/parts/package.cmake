# The Linux build ships as a Debian package, which is also what the updater
# installs on Linux. The install rules themselves come from install.cmake;
# `cpack` in the build folder writes the package.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "plenavo")
set(CPACK_PACKAGE_VENDOR "${PLENAVO_COMPANY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Plenavo <soporte@plenavo.io>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Plenavo <soporte@plenavo.io>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.plenavo.io/")
# Shown by package managers and installers; the program speaks Spanish, so
# does its package.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "acceso de escritorio a la aplicación web Plenavo")
set(CPACK_PACKAGE_DESCRIPTION [=[
Abre la aplicación web Plenavo en una ventana propia, que espera a la
aplicación con una página incorporada y la vuelve a intentar sola mientras
no hay conexión. Las direcciones de Plenavo se quedan en la ventana; las
demás se abren en el navegador predeterminado.

Al cerrar la ventana el programa sigue en la bandeja del sistema, puede
abrirse al iniciar sesión sin mostrar la ventana, muestra lo pendiente en la
bandeja con notificaciones y se actualiza con paquetes firmados.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
# The desktop entry files the program under Office. Debian's archive has no
# office section; desktop-neutral office and organiser programs (osmo, zim)
# sit in x11.
set(CPACK_DEBIAN_PACKAGE_SECTION "x11")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
# Library dependencies are read from the installed binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tray icon is a StatusNotifierItem: Plasma, the Xfce and LXQt panels show
# it as they come; GNOME Shell needs the AppIndicator extension. They are only
# suggested: apt installs recommended packages by default, and any of these
# would bring a whole desktop onto a system that runs another one.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
    "gnome-shell-extension-appindicator | plasma-workspace | xfce4-panel | lxqt-panel")
# The web view checks spelling in Spanish with the hunspell dictionary.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-es")
# WebKit runs the web process under bubblewrap and xdg-dbus-proxy; without
# them it cannot start one. Without a CA store every https address fails and
# the program never gets past its offline notice.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy, ca-certificates")
set(CPACK_STRIP_FILES ON)
include(CPack)

# Hardening of everything that goes into the packaged program, as Debian
# builds its own packages: fortified libc calls, stack protector and clash
# protection, and relocations resolved and made read-only at start (BIND_NOW,
# RELRO). Fortification needs the optimiser, so unoptimised builds (debug,
# sanitizers) go without it.
set(PLENAVO_HARDENING_COMPILE
    -fstack-protector-strong -fstack-clash-protection -fcf-protection
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
foreach(t plenavo_logic plenavo_linux plenavo_app plenavo plenavo_web plenavo_fetch_wire plenavo_fetch plenavo-fetch)
  target_compile_options(${t} PRIVATE ${PLENAVO_HARDENING_COMPILE})
endforeach()
foreach(t plenavo plenavo_web plenavo-fetch)
  target_link_options(${t} PRIVATE -Wl,-z,relro -Wl,-z,now)
endforeach()
