# The barograph's tests.
add_executable(plot_command ${CMAKE_CURRENT_LIST_DIR}/plot_main.cpp)
target_link_libraries(plot_command PRIVATE barograph)

barometer_test(plot_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_reader_test.cpp ${CMAKE_CURRENT_LIST_DIR}/barograph_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/plot_test.cpp
  LIBS barograph)
