# Tests of the Windows program: the window in-process, and the whole program
# under Wine against simulated devices.
set(shell_win_test_sources main_window_win_test.cpp status_view_win_test.cpp window_menu_win_test.cpp
  balloon_notification_win_test.cpp ${BAROMETER_PROGRAM_RC})
# Stands in for the picture viewer behind a file association.
add_executable(stand_in_viewer stand_in_viewer_win.cpp)
if(MINGW)
  target_link_options(stand_in_viewer PRIVATE -municode)
endif()
if(CMAKE_CROSSCOMPILING)
  # Under Wine a window needs an X display: the test gets an Xvfb and a Wine
  # prefix of its own.
  add_executable(shell_win_tests ${shell_win_test_sources})
  target_link_libraries(shell_win_tests PRIVATE window_history shell_win GTest::gtest_main)
  target_include_directories(shell_win_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(shell_win_tests PRIVATE BAROMETER_STAND_IN_VIEWER="$<TARGET_FILE:stand_in_viewer>")
  add_dependencies(shell_win_tests stand_in_viewer)
  add_test(NAME shell_win_tests
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb_win ${CMAKE_BINARY_DIR}/wineprefix-window 1024x768
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:shell_win_tests> --gtest_color=no --gtest_filter=-OnASmallScreen.*)
  # The same window on a desktop smaller than it, in a prefix of its own.
  add_test(NAME shell_win_small_screen
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb_win ${CMAKE_BINARY_DIR}/wineprefix-window-small 640x100
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:shell_win_tests> --gtest_color=no --gtest_filter=OnASmallScreen.*)
  set_tests_properties(shell_win_tests shell_win_small_screen PROPERTIES LABELS unit TIMEOUT 300)
else()
  barometer_test(shell_win_tests SOURCES ${shell_win_test_sources} LIBS window_history shell_win)
  target_compile_definitions(shell_win_tests PRIVATE BAROMETER_STAND_IN_VIEWER="$<TARGET_FILE:stand_in_viewer>")
endif()

if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

add_executable(e2e_win_probe e2e_win_probe.cpp)
target_link_libraries(e2e_win_probe PRIVATE status_icons comctl32)
target_include_directories(e2e_win_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_options(e2e_win_probe PRIVATE -municode)

# The whole program under Wine and Xvfb, one scenario per test. They share
# one Wine prefix and so run one at a time.
find_program(BAROMETER_PYTHON3 python3 REQUIRED)
set(e2e_win_scenarios
  started_without_device plugged_in_at_start plugged_in_while_running picture_follows_pressure
  unplug_empties_fields failing_read_keeps_values replugged_between_polls minimised_and_closed
  hid_only_from_system_folder polls_once_a_second window_refused without_hid_module
  hid_without_get_attributes setupapi_without_interface_detail log_tooltip_and_menu
  sea_level_with_elevation)
foreach(scenario ${e2e_win_scenarios})
  add_test(NAME e2e_win_${scenario}
    COMMAND ${BAROMETER_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e_win.py ${scenario}
      --program $<TARGET_FILE:UsbBarometer>
      --probe $<TARGET_FILE:e2e_win_probe>
      --simulator $<TARGET_FILE:e2e_win_hid> $<TARGET_FILE:e2e_win_setupapi>
      --incomplete $<TARGET_FILE:e2e_win_hid_without_attributes> $<TARGET_FILE:e2e_win_setupapi_without_detail>
      --decoy $<TARGET_FILE:e2e_win_decoy_hid>
      --viewer $<TARGET_FILE:stand_in_viewer>
      --prefix ${CMAKE_BINARY_DIR}/wineprefix-e2e --system-folder ${BAROMETER_WIN_SYSTEM_FOLDER}
      --work ${CMAKE_CURRENT_BINARY_DIR}/e2e_win)
  set_tests_properties(e2e_win_${scenario} PROPERTIES LABELS e2e TIMEOUT 120 RESOURCE_LOCK wineprefix-e2e)
endforeach()
# The same program with the display's DPI set: 96 as everywhere else, 120,
# 144 and 192; one prefix for them all, one at a time.
foreach(dpi 96 120 144 192)
  add_test(NAME e2e_win_dpi_${dpi}
    COMMAND ${BAROMETER_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e_win.py display_dpi --dpi ${dpi}
      --program $<TARGET_FILE:UsbBarometer>
      --probe $<TARGET_FILE:e2e_win_probe>
      --simulator $<TARGET_FILE:e2e_win_hid> $<TARGET_FILE:e2e_win_setupapi>
      --incomplete $<TARGET_FILE:e2e_win_hid_without_attributes> $<TARGET_FILE:e2e_win_setupapi_without_detail>
      --decoy $<TARGET_FILE:e2e_win_decoy_hid>
      --prefix ${CMAKE_BINARY_DIR}/wineprefix-e2e-dpi --system-folder ${BAROMETER_WIN_SYSTEM_FOLDER}
      --work ${CMAKE_CURRENT_BINARY_DIR}/e2e_win_dpi${dpi})
  set_tests_properties(e2e_win_dpi_${dpi} PROPERTIES LABELS e2e TIMEOUT 120 RESOURCE_LOCK wineprefix-e2e-dpi)
endforeach()
