# Windows only: the binding and the lookup against the system's own hid.dll
# and setupapi.dll (Wine's, under the emulator).

# Decoys next to the test programs: a program that searched its own folder
# for the HID modules would load these, which export nothing.
foreach(module hid setupapi)
  add_library(decoy_${module} SHARED decoy_module.cpp)
  set_target_properties(decoy_${module} PROPERTIES OUTPUT_NAME ${module} PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/decoys)
endforeach()

# Links nothing of the lookup, so setupapi.dll is not among its imports and
# the test can watch both modules come and go.
barometer_test(hid_api_win_tests SOURCES hid_api_win_test.cpp LIBS hid)
add_dependencies(hid_api_win_tests decoy_hid decoy_setupapi)

barometer_test(hid_platform_win_tests SOURCES hid_platform_win_test.cpp LIBS hid)
add_dependencies(hid_platform_win_tests decoy_hid decoy_setupapi)
