# The programs' version resources, and the download: a zip with the window
# and the command-line reader (the 32-bit ones too when their paths are
# given) and a short read-me.
# The 32-bit programs go into the download as UsbBarometer-x86.exe and
# UsbBarometerCli-x86.exe, and their version resources say so.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(BAROMETER_DOWNLOAD_SUFFIX -x86)
else()
  set(BAROMETER_DOWNLOAD_SUFFIX "")
endif()
configure_file(version_win.rc.in version_win.rc @ONLY)
configure_file(version_cli_win.rc.in version_cli_win.rc @ONLY)
target_sources(UsbBarometerCli PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version_cli_win.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/version_cli_win.rc PROPERTIES
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/resources/console.manifest)

set(zip ${CMAKE_BINARY_DIR}/usb-barometer-${PROJECT_VERSION}-windows.zip)
set(stage ${CMAKE_CURRENT_BINARY_DIR}/zip)
target_sources(UsbBarometer PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version_win.rc)

set(BAROMETER_WIN32_EXE "" CACHE FILEPATH "A 32-bit UsbBarometer.exe to put into the download as UsbBarometer-x86.exe")
set(BAROMETER_WIN32_CLI_EXE "" CACHE FILEPATH
  "A 32-bit UsbBarometerCli.exe to put into the download as UsbBarometerCli-x86.exe")
configure_file(README-windows.txt.in README.txt @ONLY NEWLINE_STYLE WIN32)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt @ONLY NEWLINE_STYLE WIN32)

# The programs carry the MinGW-w64 runtime and GCC's runtime libraries linked
# in; their licences ask for the notices to travel with the binaries. Debian's
# own copyright files for those packages are the complete, maintained list.
set(third_party_notices
  mingw-w64-runtime.txt /usr/share/doc/mingw-w64-common/copyright
  gcc-runtime.txt /usr/share/doc/gcc-mingw-w64-base/copyright)
set(third_party_files "")
set(copy_third_party "")
while(third_party_notices)
  list(POP_FRONT third_party_notices name source)
  if(NOT EXISTS ${source})
    # Debian's cross toolchain always has them; a build on Windows itself
    # links another runtime, whose licences its own toolchain documents.
    if(CMAKE_CROSSCOMPILING)
      message(FATAL_ERROR "${source} is missing: the download must carry the runtime's licence")
    endif()
    message(WARNING "${source} is missing: the download goes without the runtime's licence")
    continue()
  endif()
  list(APPEND third_party_files third-party/${name})
  # With Windows' line ends, as the read-me and the licence have them.
  file(READ ${source} notice)
  string(REPLACE "\r\n" "\n" notice "${notice}")
  string(REPLACE "\n" "\r\n" notice "${notice}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/third-party/${name} "${notice}")
  list(APPEND copy_third_party COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/third-party/${name}
    ${stage}/third-party/${name})
endwhile()

set(files UsbBarometer.exe UsbBarometerCli.exe README.txt LICENSE.txt)
set(copy_win32 "")
if(BAROMETER_WIN32_EXE)
  list(APPEND files UsbBarometer-x86.exe)
  list(APPEND copy_win32 COMMAND ${CMAKE_COMMAND} -E copy ${BAROMETER_WIN32_EXE} ${stage}/UsbBarometer-x86.exe)
endif()
if(BAROMETER_WIN32_CLI_EXE)
  list(APPEND files UsbBarometerCli-x86.exe)
  list(APPEND copy_win32 COMMAND ${CMAKE_COMMAND} -E copy ${BAROMETER_WIN32_CLI_EXE} ${stage}/UsbBarometerCli-x86.exe)
endif()
add_custom_command(OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/third-party
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:UsbBarometer> $<TARGET_FILE:UsbBarometerCli> ${CMAKE_CURRENT_BINARY_DIR}/README.txt
    ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt ${stage}
  ${copy_win32}
  ${copy_third_party}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- ${files} ${third_party_files}
  DEPENDS UsbBarometer UsbBarometerCli ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${BAROMETER_WIN32_EXE}
    ${BAROMETER_WIN32_CLI_EXE}
  COMMENT "Packing the Windows download"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${zip})

if(BAROMETER_TESTS AND CMAKE_CROSSCOMPILING)
  find_program(BAROMETER_OBJDUMP NAMES ${triple}-objdump objdump REQUIRED)
  add_test(NAME windows_download
    COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/windows_download_test ${zip} ${BAROMETER_OBJDUMP})
  set_tests_properties(windows_download PROPERTIES LABELS package)
endif()
