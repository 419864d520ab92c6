# The status icons: the stored containers built into the program's data, the
# container reader shared by every platform, and this platform's decoder.
# The window programs link the static library status_icons.

set(status_icon_data ${CMAKE_CURRENT_BINARY_DIR}/status_icon_data.cpp)
list(JOIN BAROMETER_STATUS_ICON_FILES "|" status_icon_list)
# Scaled windows, on Linux and Windows, take the larger paintings.
list(JOIN BAROMETER_SCALED_PICTURE_FOLDERS "|" folder_list)
list(JOIN BAROMETER_SCALED_PICTURE_FACTORS "|" factor_list)
set(scaled_arguments "-DSCALED_FOLDERS=${folder_list}" "-DSCALED_FACTORS=${factor_list}")
set(scaled_files "")
foreach(folder IN LISTS BAROMETER_SCALED_PICTURE_FOLDERS)
  foreach(file IN LISTS BAROMETER_STATUS_ICON_FILES BAROMETER_PROGRAM_ICON_FILE)
    get_filename_component(base "${file}" NAME)
    list(APPEND scaled_files "${folder}/${base}")
  endforeach()
endforeach()
add_custom_command(OUTPUT ${status_icon_data}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${status_icon_data} "-DSTATUS_ICONS=${status_icon_list}"
          -DPROGRAM_ICON=${BAROMETER_PROGRAM_ICON_FILE} ${scaled_arguments} -P ${BAROMETER_EMBED_ICONS_SCRIPT}
  DEPENDS ${BAROMETER_STATUS_ICON_FILES} ${BAROMETER_PROGRAM_ICON_FILE} ${scaled_files} ${BAROMETER_EMBED_ICONS_SCRIPT}
  COMMENT "Embedding the status icons"
  VERBATIM)

add_library(status_icons STATIC icon_container.cpp status_icons.cpp ${status_icon_data})
target_include_directories(status_icons PUBLIC ${PROJECT_SOURCE_DIR})
if(WIN32)
  target_sources(status_icons PRIVATE status_icons_win.cpp)
  target_link_libraries(status_icons PUBLIC user32 gdi32)
  # windres does not report what the resource script reads, so the program
  # is told here that its resources change with program.ico and the manifest.
  set_source_files_properties(${BAROMETER_PROGRAM_RC} PROPERTIES OBJECT_DEPENDS
    "${BAROMETER_PROGRAM_ICON_FILE};${PROJECT_SOURCE_DIR}/resources/program.manifest")
else()
  # FLTK's own CMake files in Debian want fluid installed, so look it up plainly.
  find_library(BAROMETER_FLTK_LIBRARY fltk REQUIRED)
  find_path(BAROMETER_FLTK_INCLUDE_DIR FL/Fl_Image.H REQUIRED)
  target_sources(status_icons PRIVATE status_icons_linux.cpp)
  target_include_directories(status_icons SYSTEM PUBLIC ${BAROMETER_FLTK_INCLUDE_DIR})
  target_link_libraries(status_icons PUBLIC ${BAROMETER_FLTK_LIBRARY})
endif()
