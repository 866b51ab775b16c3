# The installable form for Debian and its derivatives: vn-desktop-setup-<version>.deb, made by
# `cmake --build --preset release --target package` (scripts/package). A .deb lets apt bring in
# the Qt WebEngine, libcurl, OpenSSL and Boost libraries the program links against, keep them
# updated, and remove the program cleanly.
#
#   /opt/vn-desktop/vn-desktop          the program
#   /opt/vn-desktop/libexec/vn-desktop-install-update   the root side of an update (pkexec runs
#                                       it); root-owned and writable by root alone, like all here
#   /opt/vn-desktop/assets/             the shipped page scripts (the folder beside the program
#                                       that the shipped-assets search looks in)
#   /opt/vn-desktop/update-signing-key.pem   with -DVN_UPDATE_SIGNING_KEY=<pem file>
#   /usr/bin/vn-desktop                 the command: the program with the user's data folder
#   /usr/share/applications/vn-desktop.desktop, /usr/share/icons/hicolor/256x256/apps/vn-desktop.png

# The package carries the version the program reports about itself.
file(STRINGS ${PROJECT_SOURCE_DIR}/app/app.h version_line REGEX "kAppVersion = \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+(\\.[0-9]+)*" VN_APP_VERSION "${version_line}")
if(NOT VN_APP_VERSION)
  message(FATAL_ERROR "kAppVersion not found in app/app.h")
endif()

set(VN_UPDATE_SIGNING_KEY "" CACHE FILEPATH "Public key (PEM) the installed program checks update signatures with")

set(install_dir opt/vn-desktop)
set(staging ${CMAKE_CURRENT_BINARY_DIR}/package-files)

install(TARGETS vn-desktop RUNTIME DESTINATION ${install_dir})
install(TARGETS vn-desktop-install-update RUNTIME DESTINATION ${install_dir}/libexec
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${install_dir}/assets)
if(VN_UPDATE_SIGNING_KEY)
  install(FILES ${VN_UPDATE_SIGNING_KEY} DESTINATION ${install_dir} RENAME update-signing-key.pem)
endif()

# It finds the program relative to itself, so it also works inside an unpacked copy of the package.
file(MAKE_DIRECTORY ${staging})
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/vn-desktop-command.sh DESTINATION usr/bin RENAME vn-desktop)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/vn-desktop.desktop DESTINATION usr/share/applications)

add_executable(vn-desktop-icon icon_png.cpp app_icon.cpp)
target_include_directories(vn-desktop-icon PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vn-desktop-icon PRIVATE Qt6::Gui)
add_custom_command(OUTPUT ${staging}/vn-desktop.png
  COMMAND vn-desktop-icon ${staging}/vn-desktop.png 256
  DEPENDS vn-desktop-icon
  COMMENT "Drawing the 256-pixel icon")
add_custom_target(vn-desktop-icon-png ALL DEPENDS ${staging}/vn-desktop.png)
install(FILES ${staging}/vn-desktop.png DESTINATION usr/share/icons/hicolor/256x256/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vn-desktop)
set(CPACK_PACKAGE_VERSION ${VN_APP_VERSION})
set(CPACK_PACKAGE_FILE_NAME vn-desktop-setup-${VN_APP_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop assistant for Top War players with many game accounts")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Stores game accounts and their login credentials, runs each account in a browser of\nits own driven over the DevTools protocol, logs it in and watches the game's traffic\nfor kick-outs, bans, maintenance and lost links.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vn-desktop developers")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The linked libraries come from dpkg-shlibdeps (Qt WebEngine's own brings its helper process,
# libqt6webenginecore6-bin); the accounts' browser is started rather than linked, so it is named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium | google-chrome-stable | microsoft-edge-stable")
# pkexec lets a user who is not root install an update the program downloaded.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, xdg-utils, pkexec")
# Where the package lands, for the test that unpacks it (before CPack, which rewrites the
# file name variables for its source package).
set(VN_DEB_PACKAGE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.deb CACHE INTERNAL "")
include(CPack)
