# Linux install layout: the program, its desktop entry, and the icon theme
# entries that the desktop entry's Icon= name resolves to.
include(GNUInstallDirs)

install(TARGETS plenavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/io.plenavo.escritorio.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Theme size folder, then the rendered file that fills it: every size that
# panels, launchers and software centres ask the theme for.
set(PLENAVO_HICOLOR_ICONS
  "16x16=16x16.png"
  "22x22=22x22.png"
  "24x24=24x24.png"
  "32x32=32x32.png"
  "48x48=48x48.png"
  "64x64=64x64.png"
  "128x128=128x128.png"
  "256x256=128x128@2x.png"
  "512x512=icon.png")
foreach(entry IN LISTS PLENAVO_HICOLOR_ICONS)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 size)
  list(GET entry 1 file)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME io.plenavo.escritorio.png)
endforeach()
# The drawing itself, for any other size.
install(FILES ${CMAKE_SOURCE_DIR}/icons/src/logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME io.plenavo.escritorio.svg)
