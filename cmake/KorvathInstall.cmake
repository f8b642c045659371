# Installing the programs (cmake --install) and the Debian package (cpack -G DEB).
#
# The box finds its helpers beside its own executable (libcefsimple.so, Patcher and libPatcher.so,
# the hall library, hosts.ini), so they all go to one private folder, lib/korvath; bin/ holds
# links to the two programs. The desktop entry, the icons and the AppStream metainfo go to share/.
include(GNUInstallDirs)

set(KORVATH_APP_ID "org.korvath.Korvath")
set(KORVATH_PRIVATE_DIR "${CMAKE_INSTALL_LIBDIR}/korvath")

install(TARGETS Korvath Patcher
  RUNTIME DESTINATION ${KORVATH_PRIVATE_DIR} COMPONENT korvath)
install(TARGETS patcher_shared cefsimple QQGameProcMsgHelper
  LIBRARY DESTINATION ${KORVATH_PRIVATE_DIR} COMPONENT korvath
  NAMELINK_SKIP)

# bin/korvath and bin/korvath-patcher: relative links, so the tree can move (DESTDIR, dpkg-deb -x).
foreach(link korvath:Korvath korvath-patcher:Patcher)
  string(REPLACE ":" ";" pair "${link}")
  list(GET pair 0 name)
  list(GET pair 1 program)
  file(RELATIVE_PATH target "/${CMAKE_INSTALL_BINDIR}" "/${KORVATH_PRIVATE_DIR}/${program}")
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${dir}\")
    file(CREATE_LINK \"${target}\" \"\${dir}/${name}\" SYMBOLIC)
    message(STATUS \"Installing: \${dir}/${name} -> ${target}\")" COMPONENT korvath)
endforeach()

set(desktop "${PROJECT_SOURCE_DIR}/resources/desktop")
install(FILES "${desktop}/${KORVATH_APP_ID}.desktop"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT korvath)
install(FILES "${desktop}/${KORVATH_APP_ID}.metainfo.xml"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT korvath)
foreach(size 16 24 32 48 64 128 256)
  install(FILES "${desktop}/icons/korvath-${size}.png"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${KORVATH_APP_ID}.png COMPONENT korvath)
endforeach()

# The Debian package. Its dependencies are read from the libraries the programs link
# (dpkg-shlibdeps): the run-time halves of the -dev packages scripts/setup installs. The fonts the
# pages and dialogs are drawn with come from the same list.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvath)
set(CPACK_PACKAGE_VERSION "${KORVATH_VERSION}")
set(CPACK_PACKAGE_CONTACT "Korvath <korvath@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Game box for the publisher's online games")
set(CPACK_PACKAGE_DESCRIPTION
  "Korvath shows the publisher's login, server and game pages and opens each game in a tab; a
Patcher downloads, unpacks and starts client editions.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private libraries are found beside the programs, not by the system's linker.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/patcher;${CMAKE_BINARY_DIR}/box;${CMAKE_BINARY_DIR}/standins/hall")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine, fonts-liberation2, fonts-wqy-microhei, xdg-user-dirs")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};korvath;/")
include(CPack)
