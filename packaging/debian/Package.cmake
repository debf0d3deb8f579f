# The Debian packages, made by CPack from one build: "quillo" (the app part) and "quillo-server"
# (the service part). Libraries the programs link are mapped to Debian packages by
# dpkg-shlibdeps; what Qt loads at run time (platform, image and SQL plugins, sound, fonts) is
# listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app server)
set(CPACK_PACKAGE_NAME quillo)
set(CPACK_PACKAGE_VENDOR Quillo)
set(CPACK_PACKAGE_CONTACT "Quillo <support@quillo.app>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUILLO_HOME_PAGE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/app)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_APP_PACKAGE_NAME quillo)
set(CPACK_COMPONENT_APP_DESCRIPTION "Desktop chat messenger with a Korean interface
Quillo: chat one-to-one and in groups with text, stickers, emoticons, photos and files.
Includes quillo-cli, the chat client on the command line, and the quillo-media picture tool.")
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS
  "qt6-qpa-plugins, qt6-image-formats-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, dbus-user-session")
set(CPACK_DEBIAN_APP_PACKAGE_SUGGESTS "quillo-server")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quillo-server)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "Quillo local chat service (Nakama-compatible)
The service Quillo talks to: Nakama's REST API, realtime socket and health check, and Quillo's
own server functions, on SQLite. Runs as the systemd service quillo-server under its own user,
with its data in /var/lib/quillo-server and its settings in /etc/quillo-server/.")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite, systemd")
set(server_control ${CMAKE_CURRENT_SOURCE_DIR}/server)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${server_control}/postinst ${server_control}/prerm ${server_control}/postrm ${server_control}/conffiles)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
