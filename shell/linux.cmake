# The Linux program: the window on FLTK (looked up by icons.cmake), device
# access through hidapi.

# The window on its own, for the program and for its tests. Xlib itself
# gives the desktop's scale from the server's resources.
find_package(X11 REQUIRED)
find_package(Threads REQUIRED)
add_library(main_window STATIC main_window_linux.cpp poll_thread_linux.cpp)
target_include_directories(main_window PUBLIC ${PROJECT_SOURCE_DIR} ${BAROMETER_FLTK_INCLUDE_DIR})
target_link_libraries(main_window PUBLIC status_icons monitor ${BAROMETER_FLTK_LIBRARY} X11::X11 Threads::Threads)

# The log, the barograph and the menu: what the window adds with its options.
# The desktop's notifications go over the session bus through sd-bus.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
add_library(window_history STATIC window_options.cpp window_history.cpp barograph_drawing.cpp window_menu.cpp
  window_menu_linux.cpp desktop_notification_linux.cpp)
target_include_directories(window_history PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(window_history PUBLIC main_window barograph barometer_log barometer_system
  PkgConfig::SYSTEMD)
# The login entry's name and comments, from the menu entry.
target_link_libraries(window_history PRIVATE desktop_words)

add_executable(usb-barometer main_linux.cpp start_up.cpp access_warning_linux.cpp)
target_link_libraries(usb-barometer PRIVATE window_history main_window hid status_icons monitor udev_rule)

# Installed: the program, its desktop entry and icon, and the udev rule that
# lets the logged-in user open the barometer.
include(GNUInstallDirs)
install(TARGETS usb-barometer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/usb-barometer.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${BAROMETER_DESKTOP_ICON}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
# udev reads rules from <prefix>/lib/udev/rules.d only for the /usr prefix,
# where packages put theirs; a local install under /usr/local puts its rule
# where the local administrator's go, /etc/udev/rules.d. Decided when
# installing, so that `cmake --install --prefix` and packaging get it right.
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr/local/?$\")
    set(barometer_rules_dir /etc/udev/rules.d)
  else()
    set(barometer_rules_dir \"\${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d\")
  endif()
  file(INSTALL DESTINATION \"\${barometer_rules_dir}\" TYPE FILE FILES \"${BAROMETER_UDEV_RULE}\")
")
