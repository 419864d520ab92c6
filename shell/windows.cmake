# The Windows program: a GUI-subsystem UsbBarometer.exe on the W API.
add_library(shell_win STATIC display_dpi_win.cpp main_window_win.cpp status_view_win.cpp)
target_include_directories(shell_win PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(shell_win PUBLIC monitor status_icons comctl32)

# The log, the barograph and the system menu's entries: what the window adds
# with its options.
add_library(window_history STATIC window_options.cpp window_history.cpp barograph_drawing.cpp window_menu.cpp window_menu_win.cpp
  balloon_notification_win.cpp)
target_include_directories(window_history PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(window_history PUBLIC shell_win barograph barometer_log barometer_system advapi32 shell32
  ole32)

add_executable(UsbBarometer WIN32 main_win.cpp start_up.cpp ${BAROMETER_PROGRAM_RC})
target_link_libraries(UsbBarometer PRIVATE window_history shell_win hid)
# wWinMain as the entry routine.
if(MINGW)
  target_link_options(UsbBarometer PRIVATE -municode)
elseif(MSVC)
  target_link_options(UsbBarometer PRIVATE /ENTRY:wWinMainCRTStartup)
endif()
