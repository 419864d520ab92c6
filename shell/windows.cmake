# The Windows program: a GUI-subsystem UsbBarometer.exe on the W API.
add_library(shell_win STATIC main_window_win.cpp status_view_win.cpp)
target_include_directories(shell_win PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(shell_win PUBLIC UNICODE _UNICODE)
target_link_libraries(shell_win PUBLIC monitor status_icons comctl32)

add_executable(UsbBarometer WIN32 main_win.cpp start_up.cpp window_options.cpp ${BAROMETER_PROGRAM_RC})
target_link_libraries(UsbBarometer PRIVATE shell_win hid shell32)
# wWinMain as the entry routine.
if(MINGW)
  target_link_options(UsbBarometer PRIVATE -municode)
elseif(MSVC)
  target_link_options(UsbBarometer PRIVATE /ENTRY:wWinMainCRTStartup)
endif()
