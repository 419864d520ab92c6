# The status icons: the container reader and the stored pictures everywhere,
# this platform's decoder, and a fresh painting of the pictures.
barometer_test(icon_container_tests SOURCES icon_container_test.cpp LIBS status_icons)
if(WIN32)
  # The program's icon resource comes along, to be checked from inside.
  set_source_files_properties(${BAROMETER_PROGRAM_RC} PROPERTIES OBJECT_DEPENDS
    "${BAROMETER_PROGRAM_ICON_FILE};${PROJECT_SOURCE_DIR}/resources/program.manifest")
  barometer_test(status_icons_win_tests SOURCES status_icons_win_test.cpp ${BAROMETER_PROGRAM_RC}
    LIBS status_icons)
else()
  barometer_test(status_icons_linux_tests SOURCES status_icons_linux_test.cpp LIBS status_icons)
endif()

if(TARGET icon_painter)
  add_test(NAME icon_painter_reproduces_the_pictures
    COMMAND ${CMAKE_COMMAND} -DPAINTER=$<TARGET_FILE:icon_painter> -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/painted -P ${CMAKE_CURRENT_SOURCE_DIR}/icon_painter_check.cmake)
  set_tests_properties(icon_painter_reproduces_the_pictures PROPERTIES LABELS unit TIMEOUT 300)
endif()
