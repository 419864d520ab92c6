# The barograph's tests.
barometer_test(plot_tests
  SOURCES ${PROJECT_SOURCE_DIR}/tests/log/log_reader_test.cpp ${PROJECT_SOURCE_DIR}/tests/barograph/barograph_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/plot_test.cpp
  LIBS barograph)
if(NOT WIN32)
  # cairo's text goes through fontconfig, whose caches live as long as the process.
  set_tests_properties(plot_tests PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/shell/lsan_linux.supp")
endif()
