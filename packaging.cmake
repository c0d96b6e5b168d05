# Installing and packaging: `cmake --install` lays out a Linux system's files; CPack makes one
# Debian package per program from the same build (./dev package).
include(GNUInstallDirs)

set(ROIPVOX_ID org.example.roipvox)

install(TARGETS roipvox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT roipvox)
install(TARGETS roipvoxctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT roipvoxctl)

if(UNIX AND NOT APPLE)
    install(FILES data/${ROIPVOX_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT roipvox)
    install(FILES data/roipvox.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${ROIPVOX_ID}.svg COMPONENT roipvox)
    install(FILES data/${ROIPVOX_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT roipvox)
    # The page for the browser, built by ./dev web (it needs emscripten and Node, which a plain
    # build of the programs does not).
    set(ROIPVOX_PAGE "" CACHE FILEPATH "The built page (build/web/roipvox.html) to install beside the window")
    if(ROIPVOX_PAGE)
        install(FILES ${ROIPVOX_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/roipvox COMPONENT roipvox)
    endif()
    install(FILES cli/roipvoxctl.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME roipvoxctl COMPONENT roipvoxctl)

    # Man pages and changelogs go compressed, reproducibly (no name or time inside).
    find_program(GZIP gzip REQUIRED)
    set(compressed)
    foreach(source app/roipvox.1 cli/roipvoxctl.1 data/changelog)
        get_filename_component(name ${source} NAME)
        add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.gz
                           COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/${source} > ${CMAKE_BINARY_DIR}/${name}.gz
                           DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
        list(APPEND compressed ${CMAKE_BINARY_DIR}/${name}.gz)
    endforeach()
    add_custom_target(compressed_docs ALL DEPENDS ${compressed})
    install(FILES ${CMAKE_BINARY_DIR}/roipvox.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT roipvox)
    install(FILES ${CMAKE_BINARY_DIR}/roipvoxctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT roipvoxctl)
    foreach(component roipvox roipvoxctl)
        install(FILES data/copyright ${CMAKE_BINARY_DIR}/changelog.gz
                DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
    endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME roipvox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "roipvox developers <roipvox@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL roipvox roipvoxctl)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, found by dpkg-shlibdeps: Qt's. Network ports load libgensio4
# when one is first named (a package build requires its headers, see ./dev): recommended, so that
# apt brings it by default, yet a node that only ever uses its local port can do without it and
# all it pulls in (Python, OpenIPMI, Avahi).
if(ROIPVOX_SYSROOT)
    # dpkg-shlibdeps reads only this machine's package database: a cross build's come from the
    # target's root (tools/crossdepends, run by ./dev package once the programs are built).
    set(CPACK_DEBIAN_ROIPVOXCTL_PACKAGE_DEPENDS "${ROIPVOX_CTL_DEPENDS}")
    set(CPACK_DEBIAN_ROIPVOX_PACKAGE_DEPENDS "${ROIPVOX_WINDOW_DEPENDS}")
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
if(ROIPVOX_DEB_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ROIPVOX_DEB_ARCHITECTURE})
endif()

set(CPACK_DEBIAN_ROIPVOX_PACKAGE_NAME roipvox)
set(CPACK_DEBIAN_ROIPVOX_PACKAGE_RECOMMENDS "roipvoxctl, libgensio4")
set(CPACK_COMPONENT_ROIPVOX_DESCRIPTION
    "configure a ROIP interface / VOX controller board
Reads the settings of a radio interface board (a ROIP interface / VOX
controller) attached through a serial port into one window, lets you change
them and writes them back: VOX sensitivity, release time and anti-loop delay,
a roger beep with ten tones, and a CW identifier beacon. A troubleshooting
panel shows everything the board sends. The same in a web page for Chrome and
Edge on other systems is in /usr/share/roipvox/roipvox.html.")

set(CPACK_DEBIAN_ROIPVOXCTL_PACKAGE_NAME roipvoxctl)
set(CPACK_DEBIAN_ROIPVOXCTL_PACKAGE_RECOMMENDS "libgensio4")
set(CPACK_COMPONENT_ROIPVOXCTL_DESCRIPTION
    "configure a ROIP interface / VOX controller board from a terminal
Reads, writes and monitors a radio interface board (a ROIP interface / VOX
controller) on a serial port, for radio-over-IP nodes without a screen.
Settings can be backed up to JSON files, restored and copied between boards.
Boards served over the network by ser2net are reached as rfc2217://HOST:PORT.
Needs no desktop libraries.")

include(CPack)
