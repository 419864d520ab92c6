# MQTT for the MinGW builds: the static OpenSSL and libmosquitto that
# tools/windows-deps (run by tools/install-deps) builds into a cache outside
# the checkout, as the imported target windows_mqtt.
set(BAROMETER_WINDOWS_DEPS "" CACHE PATH
  "The OpenSSL and libmosquitto for this target (include/, lib/); empty: the cache of tools/windows-deps")
set(windows_deps ${BAROMETER_WINDOWS_DEPS})
if(NOT windows_deps)
  # The folder follows the versions the helper builds.
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/windows-deps --dir ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32
    OUTPUT_VARIABLE windows_deps OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT EXISTS ${windows_deps}/complete)
  message(FATAL_ERROR "No OpenSSL and libmosquitto for Windows in ${windows_deps}: "
    "tools/install-deps makes them (or tools/windows-deps alone)")
endif()
message(STATUS "OpenSSL and libmosquitto for Windows: ${windows_deps}")

add_library(windows_mqtt INTERFACE IMPORTED GLOBAL)
# Without LIBMOSQUITTO_STATIC every call would be a DLL import. The order is
# the linker's: each library before those it needs.
set_target_properties(windows_mqtt PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS LIBMOSQUITTO_STATIC
  INTERFACE_INCLUDE_DIRECTORIES ${windows_deps}/include
  INTERFACE_LINK_LIBRARIES
    "${windows_deps}/lib/libmosquitto_static.a;${windows_deps}/lib/libssl.a;${windows_deps}/lib/libcrypto.a;ws2_32;crypt32")
# Their licences, for the download's third-party folder.
set(BAROMETER_WINDOWS_DEPS_LICENSES ${windows_deps}/share/licenses)
