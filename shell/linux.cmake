add_executable(usb-barometer placeholder_main.cpp)
