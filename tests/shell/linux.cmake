# End-to-end tests of the Linux program on a private X server, with the
# simulated hidapi preloaded in place of libhidapi-hidraw.
find_package(X11 REQUIRED)

add_library(x_test_session STATIC x_session_linux.cpp)
target_include_directories(x_test_session PUBLIC ${PROJECT_SOURCE_DIR} ${BAROMETER_FLTK_INCLUDE_DIR})
target_link_libraries(x_test_session PUBLIC X11::X11 ${BAROMETER_FLTK_LIBRARY})

# Reads the value fields and the status picture from the window's pixels.
add_library(window_screen STATIC window_screen_linux.cpp)
target_link_libraries(window_screen PUBLIC x_test_session status_icons monitor)

# The barograph the menu opens is read back with cairo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
add_executable(e2e_linux_test e2e_linux_test.cpp)
target_link_libraries(e2e_linux_test PRIVATE window_screen PkgConfig::TEST_CAIRO GTest::gtest_main)
target_compile_definitions(e2e_linux_test PRIVATE
  BAROMETER_PROGRAM="$<TARGET_FILE:usb-barometer>"
  BAROMETER_SIM_LIBRARY="$<TARGET_FILE:sim_hidapi>")
add_dependencies(e2e_linux_test usb-barometer sim_hidapi)
add_test(NAME e2e_linux COMMAND e2e_linux_test --gtest_color=no)
set_tests_properties(e2e_linux PROPERTIES LABELS e2e TIMEOUT 180)

barometer_test(access_warning_linux_test SOURCES access_warning_linux_test.cpp
  ${PROJECT_SOURCE_DIR}/shell/access_warning_linux.cpp LIBS hid udev_rule)

barometer_test(main_window_linux_test SOURCES main_window_linux_test.cpp LIBS main_window x_test_session)
set_tests_properties(main_window_linux_test PROPERTIES
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan_linux.supp")

# Minutes of plugging and unplugging under the real program; valgrind too.
add_executable(soak_linux_test soak_linux_test.cpp)
target_link_libraries(soak_linux_test PRIVATE x_test_session monitor GTest::gtest_main)
target_compile_definitions(soak_linux_test PRIVATE
  BAROMETER_PROGRAM="$<TARGET_FILE:usb-barometer>"
  BAROMETER_SIM_LIBRARY="$<TARGET_FILE:sim_hidapi>")
add_dependencies(soak_linux_test usb-barometer sim_hidapi)
add_test(NAME soak_linux COMMAND soak_linux_test --gtest_color=no)
set_tests_properties(soak_linux PROPERTIES LABELS soak TIMEOUT 900)

barometer_test(window_menu_linux_test SOURCES window_menu_linux_test.cpp LIBS window_history)

# The desktop notification, against a stand-in service on a private session bus.
find_program(BAROMETER_DBUS_RUN_SESSION dbus-run-session REQUIRED)
add_executable(desktop_notification_test desktop_notification_test.cpp)
target_link_libraries(desktop_notification_test PRIVATE window_history GTest::gtest_main)
add_test(NAME desktop_notification
  COMMAND ${BAROMETER_DBUS_RUN_SESSION} -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/notification_server.py
    --log ${CMAKE_CURRENT_BINARY_DIR}/notifications.jsonl
    -- ${CMAKE_COMMAND} -E env NOTIFICATION_LOG=${CMAKE_CURRENT_BINARY_DIR}/notifications.jsonl
      $<TARGET_FILE:desktop_notification_test> --gtest_color=no)
set_tests_properties(desktop_notification PROPERTIES LABELS unit TIMEOUT 120)
