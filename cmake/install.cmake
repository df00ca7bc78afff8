# Where `cmake --install` and the Debian package put the game, its entry,
# icon, metadata, manual pages and docs. Included from the top-level list.
include(GNUInstallDirs)
set(FERUNDO_APP_ID io.github.ferundo.ferundo)
# Debian keeps games in /usr/games; under any other prefix, <prefix>/games.
set(FERUNDO_GAMES_DIR games)
install(TARGETS ferundo ferundo-replay RUNTIME DESTINATION ${FERUNDO_GAMES_DIR})
# The desktop entry names the game by its full path, made when installing,
# so it finds the game under whatever prefix it went to.
install(CODE "
  set(FERUNDO_GAMES_DIR \"\${CMAKE_INSTALL_PREFIX}/${FERUNDO_GAMES_DIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/data/ferundo.desktop.in\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${FERUNDO_APP_ID}.desktop\" @ONLY)
")
install(FILES data/ferundo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(data/ferundo.metainfo.xml.in ${FERUNDO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${FERUNDO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(FERUNDO_MAINTAINER "ferundo maintainers <maintainers@users.noreply.c-seed-e43d53ed.example>")

# The Debian changelog, made from NEWS.md; it fails the build when NEWS.md's
# newest release is not the project's version.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog
  COMMAND ${CMAKE_COMMAND} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS.md -DOUT=${PROJECT_BINARY_DIR}/changelog
          -DVERSION=${PROJECT_VERSION} -DPACKAGE=${PROJECT_NAME} "-DMAINTAINER=${FERUNDO_MAINTAINER}"
          -P ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
  DEPENDS NEWS.md cmake/changelog.cmake VERBATIM)

# Manual pages and the changelog gzipped as Debian wants them: best
# compression, no name or time stamp inside.
find_program(GZIP gzip REQUIRED)
set(gzipped)
foreach(file ${PROJECT_SOURCE_DIR}/data/man/ferundo.6 ${PROJECT_SOURCE_DIR}/data/man/ferundo-replay.6
             ${PROJECT_SOURCE_DIR}/data/man/ferundo-board.1 ${PROJECT_BINARY_DIR}/changelog)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${name}.gz
    COMMAND ${GZIP} -9n -c ${file} > ${PROJECT_BINARY_DIR}/${name}.gz
    DEPENDS ${file} VERBATIM)
  list(APPEND gzipped ${PROJECT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(ferundo_docs ALL DEPENDS ${gzipped})
install(FILES ${PROJECT_BINARY_DIR}/ferundo.6.gz ${PROJECT_BINARY_DIR}/ferundo-replay.6.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES data/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The board, where it is built: a service beside the game, with a systemd
# unit that the package ships but never enables.
if(TARGET ferundo-board)
  install(TARGETS ferundo-board RUNTIME DESTINATION ${FERUNDO_GAMES_DIR})
  install(FILES ${PROJECT_BINARY_DIR}/ferundo-board.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES data/ferundo-board.service DESTINATION lib/systemd/system)
  # The nginx site to put in front of it, an example to fill in (its name and certificate).
  install(FILES data/ferundo-board.nginx DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # Its options, for the unit to read: /etc/default under /usr, as Debian
  # has it, and <prefix>/etc under any other prefix (file(INSTALL) adds DESTDIR).
  install(CODE "
    set(etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
    if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"/usr\")
      set(etc /etc)
    endif()
    file(INSTALL \"${PROJECT_SOURCE_DIR}/data/ferundo-board.default\" DESTINATION \"\${etc}/default\"
         RENAME ferundo-board)
  ")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/conffiles)
  # The page it serves by default, where the build has one (make web).
  # The page is made after configuring (make web-page), so its folder is
  # looked for at install time, not now.
  if(FERUNDO_WEB_DIR)
    install(DIRECTORY ${FERUNDO_WEB_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/ferundo/web OPTIONAL)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ferundo)
set(CPACK_PACKAGE_CONTACT "${FERUNDO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small platform game whose levels may be shown turned")
set(CPACK_PACKAGE_DESCRIPTION "Ferundo (Ферундо) is a small platform game in a fixed window: steer a
green square with A and D, jump with Space, and reach the purple exits and,
at last, the yellow cup. Some levels are shown turned by a quarter or a half
turn while walking and falling go on in the unturned world, so the keys and
the fall seem to point another way on screen.

The package also holds ferundo-replay, which replays a run from a script of
frames, prints where the player was on each one and can keep pictures of
chosen frames, and ferundo-board, a server that verifies submitted runs by
replaying them and ranks them, on SQLite or PostgreSQL.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The libraries come from dpkg-shlibdeps; the caption needs a font with Cyrillic.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core | fonts-freefont-ttf | fonts-liberation")
# On Wayland, SDL draws the window's title bar and close button with libdecor's plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo")
include(CPack)
