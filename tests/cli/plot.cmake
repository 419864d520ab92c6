# The barograph's tests.
add_executable(plot_command ${CMAKE_CURRENT_LIST_DIR}/plot_main.cpp)
target_link_libraries(plot_command PRIVATE barograph)
