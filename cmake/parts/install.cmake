# Linux install layout: the program, its desktop entry, and the icon theme
# entries that the desktop entry's Icon= name resolves to.
include(GNUInstallDirs)

install(TARGETS plenavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The web-process extension, where the program looks for it when installed.
install(TARGETS plenavo_web LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/io.plenavo.escritorio.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Theme size folder, then the rendered file that fills it.
set(PLENAVO_HICOLOR_ICONS
  "32x32=32x32.png"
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
