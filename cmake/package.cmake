# The Linux program as users install it: `cmake --install` lays out every file,
# and CPack turns that same layout into the Debian package (`cpack -G DEB`), so
# there is one list of what is installed where. Dependencies come from the
# libraries the binary links (dpkg-shlibdeps), never from a list kept by hand.
include(GNUInstallDirs)
set(DP_APP_ID com.duskpane.DuskPane)
set(DP_PKG ${DP_ROOT}/packaging/linux)

install(FILES ${DP_PKG}/${DP_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${DP_PKG}/${DP_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${DP_ROOT}/src/webview/webview2/res/duskpane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${DP_APP_ID}.svg)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${DP_PKG}/icons/${size}x${size}/${DP_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian keeps manuals and changelogs compressed, reproducibly (no name, no time).
set(DP_PKG_GEN ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${DP_PKG_GEN})
find_program(DP_GZIP gzip)
if(DP_GZIP)
  set(DP_DEB_CHANGELOG ${DP_PKG_GEN}/changelog)
  string(TIMESTAMP DP_DEB_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
  file(WRITE ${DP_DEB_CHANGELOG}
       "duskpane (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
       "  * Release ${PROJECT_VERSION}; the notable changes are in the project's CHANGELOG.md.\n\n"
       " -- The DuskPane developers <duskpane@users.noreply.github.com>  ${DP_DEB_DATE}\n")
  add_custom_command(
    OUTPUT ${DP_PKG_GEN}/duskpane.1.gz ${DP_PKG_GEN}/changelog.gz
    COMMAND ${DP_GZIP} -9nc ${DP_PKG}/duskpane.1 > ${DP_PKG_GEN}/duskpane.1.gz
    COMMAND ${DP_GZIP} -9nc ${DP_DEB_CHANGELOG} > ${DP_PKG_GEN}/changelog.gz
    DEPENDS ${DP_PKG}/duskpane.1
    VERBATIM)
  add_custom_target(dp_package_docs ALL DEPENDS ${DP_PKG_GEN}/duskpane.1.gz ${DP_PKG_GEN}/changelog.gz)
  install(FILES ${DP_PKG_GEN}/duskpane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${DP_PKG_GEN}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${DP_PKG}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME duskpane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The DuskPane developers")
set(CPACK_PACKAGE_CONTACT "The DuskPane developers <duskpane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "focus card with work and break intervals that dims the rest")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${DP_ROOT}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${DP_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary above this as the synopsis line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "DuskPane shows a small card that stays on top of other windows and runs\n"
       "work and break intervals. While dimming is on, a translucent layer covers\n"
       "the desktop except the card and the windows chosen to keep; notification\n"
       "banners can be muted meanwhile and are always given back. The card can\n"
       "play generated ambient sound and keeps today's focus and the last days.\n"
       "The card is a web page in WebKitGTK; the desktop side speaks X11.")
set(CPACK_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
include(CPack)
