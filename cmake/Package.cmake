# The Debian packages (scripts/build package): `dorvane`, the program without
# GTK and WebKitGTK (browser mode, the command line, the systemd user units,
# the man pages), and `dorvane-desktop`, the window with the desktop entry,
# the icons and the AppStream metainfo. dpkg-shlibdeps computes each one's
# library dependencies, so the first never pulls in a desktop.
include(GNUInstallDirs)
# scripts/build package builds first; cpack then only installs, so that a
# package needs no test binaries built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(DORVANE_APP_ID org.dorvane.Dorvane)
set(DORVANE_PKG_DIR ${CMAKE_BINARY_DIR}/package-files)
string(TIMESTAMP DORVANE_RELEASE_DATE "%Y-%m-%d" UTC)

# Man pages, with the version filled in and compressed as Debian wants them.
find_program(GZIP gzip REQUIRED)
file(GLOB DORVANE_MAN_SOURCES ${CMAKE_SOURCE_DIR}/packaging/man/*.1)
set(DORVANE_MAN_PAGES)
foreach(page ${DORVANE_MAN_SOURCES})
  get_filename_component(name ${page} NAME)
  configure_file(${page} ${DORVANE_PKG_DIR}/man/${name} @ONLY)
  add_custom_command(
    OUTPUT ${DORVANE_PKG_DIR}/man/${name}.gz
    COMMAND ${GZIP} -9nkf ${DORVANE_PKG_DIR}/man/${name}
    DEPENDS ${DORVANE_PKG_DIR}/man/${name} VERBATIM)
  list(APPEND DORVANE_MAN_PAGES ${DORVANE_PKG_DIR}/man/${name}.gz)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/packaging/${DORVANE_APP_ID}.metainfo.xml.in
               ${DORVANE_PKG_DIR}/${DORVANE_APP_ID}.metainfo.xml @ONLY)
# A native package (no Debian revision) carries its Debian changelog as changelog.gz.
string(TIMESTAMP DORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian.in ${DORVANE_PKG_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${DORVANE_PKG_DIR}/changelog.gz
  COMMAND ${GZIP} -9nkf ${DORVANE_PKG_DIR}/changelog
  DEPENDS ${DORVANE_PKG_DIR}/changelog VERBATIM)
set(DORVANE_PACKAGE_FILES ${DORVANE_PKG_DIR}/changelog.gz)

# The icon in the sizes desktops look for, drawn from the SVG.
find_program(RSVG_CONVERT rsvg-convert)
set(DORVANE_ICON_SIZES 16 24 32 48 64 128 256 512)
set(DORVANE_ICONS)
if(RSVG_CONVERT)
  foreach(size ${DORVANE_ICON_SIZES})
    set(png ${DORVANE_PKG_DIR}/icons/${size}/${DORVANE_APP_ID}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${DORVANE_PKG_DIR}/icons/${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/assets/icon.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/assets/icon.svg VERBATIM)
    list(APPEND DORVANE_ICONS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT desktop)
  endforeach()
endif()
add_custom_target(package_files ALL DEPENDS ${DORVANE_MAN_PAGES} ${DORVANE_ICONS} ${DORVANE_PACKAGE_FILES})

# dorvane
install(TARGETS dorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT headless)
install(FILES ${DORVANE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT headless)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/dorvane.service
              ${CMAKE_SOURCE_DIR}/packaging/systemd/dorvane-rescan.service
              ${CMAKE_SOURCE_DIR}/packaging/systemd/dorvane-rescan.timer
        DESTINATION lib/systemd/user COMPONENT headless)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${DORVANE_PKG_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dorvane COMPONENT headless)

# dorvane-desktop
install(TARGETS dorvane-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/dorvane
        COMPONENT desktop)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${DORVANE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
install(FILES ${CMAKE_SOURCE_DIR}/assets/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${DORVANE_APP_ID}.svg COMPONENT desktop)
install(FILES ${DORVANE_PKG_DIR}/${DORVANE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${DORVANE_PKG_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dorvane-desktop COMPONENT desktop)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Dorvane developers")
set(CPACK_PACKAGE_CONTACT "The Dorvane developers <dev@dorvane.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL headless desktop)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://dorvane.org/)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_HEADLESS_PACKAGE_NAME dorvane)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME dorvane-desktop)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_DESKTOP_DEPENDS headless)
set(CPACK_COMPONENT_HEADLESS_DESCRIPTION "find and safely remove duplicate files (command line and browser mode)
Dorvane keeps an index of a media archive and finds the files that are there
more than once; nothing is removed without a proven remaining copy.
.
This package holds the program without a desktop: the command line for
scripts, cron and systemd timers, and browser mode, which serves the page to
a browser on 127.0.0.1. It needs neither GTK nor WebKitGTK.")
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "find and safely remove duplicate files (desktop window)
Dorvane keeps an index of a media archive and finds the files that are there
more than once; nothing is removed without a proven remaining copy.
.
This package adds the window, the desktop's file choosers, the menu entry
and the icon.")
include(CPack)
