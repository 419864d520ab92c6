# The programs' version resources, and the download: a zip with the window
# and the command-line reader (the 32-bit ones too when their paths are
# given) and a short read-me, and an installer for each architecture.
# The 32-bit programs go into the download as UsbBarometer-x86.exe and
# UsbBarometerCli-x86.exe, and their version resources say so.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(BAROMETER_DOWNLOAD_SUFFIX -x86)
else()
  set(BAROMETER_DOWNLOAD_SUFFIX "")
endif()
configure_file(version_win.rc.in version_win.rc @ONLY)
configure_file(version_cli_win.rc.in version_cli_win.rc @ONLY)
configure_file(version_cliw_win.rc.in version_cliw_win.rc @ONLY)
target_sources(UsbBarometerCli PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version_cli_win.rc)
target_sources(UsbBarometerCliw PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version_cliw_win.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/version_cli_win.rc
  ${CMAKE_CURRENT_BINARY_DIR}/version_cliw_win.rc PROPERTIES
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/resources/console.manifest)

set(zip ${CMAKE_BINARY_DIR}/usb-barometer-${PROJECT_VERSION}-windows.zip)
set(stage ${CMAKE_CURRENT_BINARY_DIR}/zip)
target_sources(UsbBarometer PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version_win.rc)

set(BAROMETER_WIN32_EXE "" CACHE FILEPATH "A 32-bit UsbBarometer.exe to put into the download as UsbBarometer-x86.exe")
set(BAROMETER_WIN32_CLI_EXE "" CACHE FILEPATH
  "A 32-bit UsbBarometerCli.exe to put into the download as UsbBarometerCli-x86.exe")
set(BAROMETER_WIN32_CLIW_EXE "" CACHE FILEPATH
  "A 32-bit UsbBarometerCliw.exe to put into the download as UsbBarometerCliw-x86.exe")
# The read-me and the licence with Windows' line ends and a byte-order mark:
# without one, Notepad on Windows 7 and 8 takes UTF-8 for the ANSI code page.
string(ASCII 239 187 191 utf8_bom)
foreach(text README-windows.txt.in:README.txt ${PROJECT_SOURCE_DIR}/LICENSE:LICENSE.txt)
  string(REGEX REPLACE ":[^:]*$" "" source "${text}")
  string(REGEX REPLACE "^.*:" "" name "${text}")
  configure_file(${source} without-bom/${name} @ONLY)
  file(READ ${CMAKE_CURRENT_BINARY_DIR}/without-bom/${name} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  set(old_content "")
  if(EXISTS ${CMAKE_CURRENT_BINARY_DIR}/${name})
    file(READ ${CMAKE_CURRENT_BINARY_DIR}/${name} old_content)
  endif()
  # Rewritten only when changed, so the packages are not made again for nothing.
  if(NOT old_content STREQUAL "${utf8_bom}${content}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name} "${utf8_bom}${content}")
  endif()
endforeach()

# The programs carry the MinGW-w64 runtime and GCC's runtime libraries linked
# in; their licences ask for the notices to travel with the binaries. Debian's
# own copyright files for those packages are the complete, maintained list.
set(third_party_notices
  mingw-w64-runtime.txt /usr/share/doc/mingw-w64-common/copyright
  gcc-runtime.txt /usr/share/doc/gcc-mingw-w64-base/copyright)
if(BAROMETER_WINDOWS_DEPS_LICENSES)
  # The reader links OpenSSL (Apache-2.0) and libmosquitto (EPL-2.0 or
  # EDL-1.0) statically: their licence texts and Debian's copyright files.
  set(licenses ${BAROMETER_WINDOWS_DEPS_LICENSES})
  list(APPEND third_party_notices
    openssl-license.txt ${licenses}/openssl/LICENSE.txt
    openssl-copyright.txt ${licenses}/openssl/copyright
    mosquitto-license.txt ${licenses}/mosquitto/LICENSE.txt
    mosquitto-epl-2.0.txt ${licenses}/mosquitto/epl-v20
    mosquitto-edl-1.0.txt ${licenses}/mosquitto/edl-v10
    mosquitto-copyright.txt ${licenses}/mosquitto/copyright)
endif()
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
  # A last line without its line end, as in the EPL's text, gets one.
  if(NOT notice MATCHES "\n$")
    string(APPEND notice "\n")
  endif()
  string(REPLACE "\r\n" "\n" notice "${notice}")
  string(REPLACE "\n" "\r\n" notice "${notice}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/third-party/${name} "${notice}")
  list(APPEND copy_third_party COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/third-party/${name}
    ${stage}/third-party/${name})
endwhile()

set(files UsbBarometer.exe UsbBarometerCli.exe UsbBarometerCliw.exe README.txt LICENSE.txt)
set(copy_win32 "")
if(BAROMETER_WIN32_EXE)
  list(APPEND files UsbBarometer-x86.exe)
  list(APPEND copy_win32 COMMAND ${CMAKE_COMMAND} -E copy ${BAROMETER_WIN32_EXE} ${stage}/UsbBarometer-x86.exe)
endif()
if(BAROMETER_WIN32_CLI_EXE)
  list(APPEND files UsbBarometerCli-x86.exe)
  list(APPEND copy_win32 COMMAND ${CMAKE_COMMAND} -E copy ${BAROMETER_WIN32_CLI_EXE} ${stage}/UsbBarometerCli-x86.exe)
endif()
if(BAROMETER_WIN32_CLIW_EXE)
  list(APPEND files UsbBarometerCliw-x86.exe)
  list(APPEND copy_win32 COMMAND ${CMAKE_COMMAND} -E copy ${BAROMETER_WIN32_CLIW_EXE} ${stage}/UsbBarometerCliw-x86.exe)
endif()
add_custom_command(OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/third-party
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:UsbBarometer> $<TARGET_FILE:UsbBarometerCli>
    $<TARGET_FILE:UsbBarometerCliw> ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt ${stage}
  ${copy_win32}
  ${copy_third_party}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- ${files} ${third_party_files}
  DEPENDS UsbBarometer UsbBarometerCli UsbBarometerCliw ${CMAKE_CURRENT_BINARY_DIR}/README.txt
    ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt ${BAROMETER_WIN32_EXE} ${BAROMETER_WIN32_CLI_EXE} ${BAROMETER_WIN32_CLIW_EXE}
  COMMENT "Packing the Windows download"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${zip})

# The installers, made with wixl (msitools): for this build's architecture
# and, in a 64-bit build given the 32-bit programs, for x86 too. Their
# GUIDs are fixed, made from names, so a build gives the same ones again.
find_program(BAROMETER_WIXL wixl)
set(msi_namespace 5b4c3f6e-8f0a-4d8e-b1e4-3c2a9d7e6f10)
set(BAROMETER_MSI_THIRD_PARTY "")
foreach(notice ${third_party_files})
  get_filename_component(notice_name ${notice} NAME)
  string(MAKE_C_IDENTIFIER ${notice_name} notice_id)
  string(APPEND BAROMETER_MSI_THIRD_PARTY
    "        <File Id=\"${notice_id}\" Source=\"${notice}\" Name=\"${notice_name}\"/>\n")
endforeach()
set(msi_files "")
function(barometer_msi arch suffix window reader launcher)
  set(BAROMETER_MSI_ARCH ${arch})
  set(BAROMETER_MSI_SUFFIX ${suffix})
  foreach(component WINDOW READER DOCUMENTS THIRD_PARTY USER_PROGRAMS START_MENU LOG_AT_LOGON)
    string(UUID BAROMETER_MSI_GUID_${component} NAMESPACE ${msi_namespace} NAME "${arch}/${component}" TYPE SHA1)
  endforeach()
  string(UUID product_code NAMESPACE ${msi_namespace} NAME "${arch}/product/${PROJECT_VERSION}" TYPE SHA1)
  set(wxs ${CMAKE_CURRENT_BINARY_DIR}/usb-barometer-${arch}.wxs)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/usb-barometer.wxs.in ${wxs} @ONLY)
  set(msi ${CMAKE_BINARY_DIR}/usb-barometer-${PROJECT_VERSION}-windows-${arch}.msi)
  set(msi_stage ${CMAKE_CURRENT_BINARY_DIR}/msi-${arch})
  add_custom_command(OUTPUT ${msi}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${msi_stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${msi_stage}/third-party
    COMMAND ${CMAKE_COMMAND} -E copy ${window} ${msi_stage}/UsbBarometer${suffix}.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${reader} ${msi_stage}/UsbBarometerCli${suffix}.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${launcher} ${msi_stage}/UsbBarometerCliw${suffix}.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
      ${msi_stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/program.ico ${msi_stage}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_BINARY_DIR}/third-party ${msi_stage}/third-party
    # wixl takes the files' names relative to where it runs.
    COMMAND ${CMAKE_COMMAND} -E chdir ${msi_stage}
      ${BAROMETER_WIXL} -a ${arch} -D Version=${PROJECT_VERSION} -D ProductCode=${product_code} -o ${msi} ${wxs}
    DEPENDS ${wxs} ${window} ${reader} ${launcher} ${CMAKE_CURRENT_BINARY_DIR}/README.txt
      ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt ${PROJECT_SOURCE_DIR}/resources/program.ico
    COMMENT "Making the ${arch} installer"
    VERBATIM)
  set(msi_files ${msi_files} ${msi} PARENT_SCOPE)
  # For the tests, which make a newer one from the same source.
  set(BAROMETER_MSI_WXS_${arch} ${wxs} PARENT_SCOPE)
  set(BAROMETER_MSI_STAGE_${arch} ${msi_stage} PARENT_SCOPE)
endfunction()
if(BAROMETER_WIXL)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    barometer_msi(x64 "" $<TARGET_FILE:UsbBarometer> $<TARGET_FILE:UsbBarometerCli> $<TARGET_FILE:UsbBarometerCliw>)
    if(BAROMETER_WIN32_EXE AND BAROMETER_WIN32_CLI_EXE AND BAROMETER_WIN32_CLIW_EXE)
      barometer_msi(x86 -x86 ${BAROMETER_WIN32_EXE} ${BAROMETER_WIN32_CLI_EXE} ${BAROMETER_WIN32_CLIW_EXE})
    endif()
  else()
    barometer_msi(x86 -x86 $<TARGET_FILE:UsbBarometer> $<TARGET_FILE:UsbBarometerCli> $<TARGET_FILE:UsbBarometerCliw>)
  endif()
  add_custom_target(windows_msi ALL DEPENDS ${msi_files})
  # "package", as CPack's target is called on Linux: the zip and the installers.
  add_custom_target(package DEPENDS windows_zip windows_msi)
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "wixl is missing (Debian: wixl; tools/install-deps installs it): the build makes the installers")
else()
  message(WARNING "wixl is missing: the build makes no installer")
endif()

if(BAROMETER_TESTS AND CMAKE_CROSSCOMPILING)
  find_program(BAROMETER_OBJDUMP NAMES ${triple}-objdump objdump REQUIRED)
  add_test(NAME windows_download
    COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/windows_download_test ${zip} ${BAROMETER_OBJDUMP})
  set_tests_properties(windows_download PROPERTIES LABELS package)
  find_program(BAROMETER_PYTHON3 python3 REQUIRED)
  set(msi_test ${PROJECT_SOURCE_DIR}/tests/packaging/windows_msi_test.py)
  # Where a program of this build finds the simulated system modules.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(sim_folder syswow64)
  else()
    set(sim_folder system32)
  endif()
  if(BAROMETER_WIXL)
    # The installers read back, then each under Wine's msiexec in a fresh
    # prefix of its own: install, the shortcut, an upgrade to a newer one made
    # here, uninstall; the logging feature at a log-on.
    math(EXPR newer_patch "${PROJECT_VERSION_PATCH} + 1")
    set(newer_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${newer_patch})
    add_test(NAME windows_msi_tables COMMAND ${BAROMETER_PYTHON3} ${msi_test} tables --msi ${msi_files}
      --version ${PROJECT_VERSION})
    set(msi_tests windows_msi_tables)
    foreach(msi ${msi_files})
      string(REGEX REPLACE "^.*-(x64|x86)\\.msi$" "\\1" arch ${msi})
      add_test(NAME windows_msi_cycle_${arch}
        COMMAND ${BAROMETER_PYTHON3} ${msi_test} cycle --msi ${msi} --wxs ${BAROMETER_MSI_WXS_${arch}}
          --stage ${BAROMETER_MSI_STAGE_${arch}} --version ${PROJECT_VERSION} --newer-version ${newer_version}
          --work ${CMAKE_CURRENT_BINARY_DIR}/msi_cycle_${arch})
      list(APPEND msi_tests windows_msi_cycle_${arch})
    endforeach()
    list(GET msi_files 0 own_msi)
    add_test(NAME windows_msi_logging
      COMMAND ${BAROMETER_PYTHON3} ${msi_test} logging --msi ${own_msi}
        --sim-dlls $<TARGET_FILE:e2e_win_hid> $<TARGET_FILE:e2e_win_setupapi>
        --system-folder ${sim_folder} --work ${CMAKE_CURRENT_BINARY_DIR}/msi_logging)
    list(APPEND msi_tests windows_msi_logging)
    set_tests_properties(${msi_tests} PROPERTIES LABELS package TIMEOUT 400)
  endif()
  # The launcher and the reader's autostart need no installer: both presets
  # run them, 64- and 32-bit.
  add_test(NAME windows_launcher
    COMMAND ${BAROMETER_PYTHON3} ${msi_test} launcher
      --reader $<TARGET_FILE:UsbBarometerCli> --launcher $<TARGET_FILE:UsbBarometerCliw>
      --sim-dlls $<TARGET_FILE:e2e_win_hid> $<TARGET_FILE:e2e_win_setupapi>
      --system-folder ${sim_folder} --work ${CMAKE_CURRENT_BINARY_DIR}/launcher)
  set_tests_properties(windows_launcher PROPERTIES LABELS e2e TIMEOUT 300)
endif()
