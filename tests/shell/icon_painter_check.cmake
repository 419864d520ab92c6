# Paints the pictures afresh into a folder of its own and compares every file
# byte for byte with the committed one, so the art stays reproducible.
set(expected
  resources/disconnected.ico resources/connected.ico resources/clear.ico resources/partly_cloudy.ico
  resources/cloudy.ico resources/rain_likely.ico resources/program.ico resources/usb-barometer.png
  docs/icons.png)
# The larger sets for scaled Linux windows, under the same names.
foreach(folder scale-1.5 scale-2)
  foreach(name disconnected connected clear partly_cloudy cloudy rain_likely program)
    list(APPEND expected resources/${folder}/${name}.ico)
  endforeach()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/resources" "${WORK_DIR}/docs")
execute_process(COMMAND "${PAINTER}" "${WORK_DIR}/resources" "${WORK_DIR}/docs" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the painter failed: ${result}")
endif()

# Everything painted is checked: a new file needs its place in the list above.
file(GLOB_RECURSE painted RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
list(SORT painted)
set(sorted ${expected})
list(SORT sorted)
if(NOT painted STREQUAL sorted)
  message(FATAL_ERROR "the painter wrote ${painted}, expected ${sorted}")
endif()

set(differing "")
foreach(file IN LISTS expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SOURCE_DIR}/${file}" "${WORK_DIR}/${file}"
                  RESULT_VARIABLE different)
  if(NOT different EQUAL 0)
    list(APPEND differing ${file})
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "painted afresh, these differ from the committed files: ${differing}\n"
                      "(run the paint_icons target to repaint them, and look at docs/icons.png)")
endif()
list(LENGTH expected count)
message(STATUS "all ${count} files painted alike")
