# Linux install layout: the program, its desktop entry and software-centre
# record, the icon theme entries that the desktop entry's Icon= name resolves
# to, the manual page and the package's own documents.
include(GNUInstallDirs)

install(TARGETS plenavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The web-process extension, where the program looks for it when installed:
# a private folder one level below the library directory, so the package's
# scripts need no ldconfig call for a module nobody links against.
install(TARGETS plenavo_web LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME}/web-extension)
# The update check's HTTPS helper, run only by the program.
install(TARGETS plenavo-fetch RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/${PROJECT_NAME})
# The compiler's identification strings are of no use in the shipped binary;
# the packaged build strips them as Debian's own tools do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(f ${CMAKE_INSTALL_BINDIR}/plenavo ${CMAKE_INSTALL_LIBEXECDIR}/${PROJECT_NAME}/plenavo-fetch
              ${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME}/web-extension/libplenavo_web.so)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${f}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/io.plenavo.escritorio.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/io.plenavo.escritorio.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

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

# Manual page and changelog, compressed as Debian wants them: gzip -9 without
# the name and time stamp, so the same text gives the same bytes.
find_program(PLENAVO_GZIP gzip REQUIRED)
set(PLENAVO_DOCS_DIR ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/plenavo.1.in ${PLENAVO_DOCS_DIR}/plenavo.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/changelog ${PLENAVO_DOCS_DIR}/changelog COPYONLY)
foreach(doc plenavo.1 changelog)
  add_custom_command(
    OUTPUT ${PLENAVO_DOCS_DIR}/${doc}.gz
    COMMAND ${PLENAVO_GZIP} -9nkf ${PLENAVO_DOCS_DIR}/${doc}
    DEPENDS ${PLENAVO_DOCS_DIR}/${doc}
    VERBATIM)
endforeach()
add_custom_target(plenavo_docs ALL DEPENDS ${PLENAVO_DOCS_DIR}/plenavo.1.gz ${PLENAVO_DOCS_DIR}/changelog.gz)

install(FILES ${PLENAVO_DOCS_DIR}/plenavo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/copyright ${PLENAVO_DOCS_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
