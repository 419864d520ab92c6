# The barograph: the log reader, the reduction and the picture, its SVG writer
# and, on Linux, PNG through cairo.
add_library(barograph STATIC
  ${PROJECT_SOURCE_DIR}/cli/log_reader.cpp
  ${PROJECT_SOURCE_DIR}/cli/barograph.cpp
  ${PROJECT_SOURCE_DIR}/cli/svg_writer.cpp
  ${PROJECT_SOURCE_DIR}/cli/plot.cpp
  ${PROJECT_SOURCE_DIR}/cli/time_zone.cpp)
target_include_directories(barograph PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(barograph PUBLIC monitor)
if(WIN32)
  target_sources(barograph PRIVATE ${PROJECT_SOURCE_DIR}/cli/plot_png_win.cpp ${PROJECT_SOURCE_DIR}/cli/plot_file_win.cpp
    ${PROJECT_SOURCE_DIR}/cli/time_zone_win.cpp)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
  target_sources(barograph PRIVATE ${PROJECT_SOURCE_DIR}/cli/plot_png_linux.cpp ${PROJECT_SOURCE_DIR}/cli/plot_file_linux.cpp
    ${PROJECT_SOURCE_DIR}/cli/time_zone_linux.cpp)
  target_link_libraries(barograph PRIVATE PkgConfig::CAIRO)
endif()
