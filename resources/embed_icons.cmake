# Writes a C++ source holding the bytes of the icon files as arrays:
#   cmake -DOUTPUT=<file.cpp> -DSTATUS_ICONS=<a.ico|b.ico|...> -DPROGRAM_ICON=<file.ico> -P embed_icons.cmake
# The status icons come in slot order.

function(icon_array variable file name)
  file(READ "${file}" hex HEX)
  # Sixteen bytes to a line, each written as 0x.., .
  string(REGEX REPLACE "(................................)" "\\1\n    " lines "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${lines}")
  get_filename_component(base "${file}" NAME)
  set(${variable} "// ${base}\nconst std::uint8_t ${name}[] = {\n    ${bytes}\n};\n" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" status_icons "${STATUS_ICONS}")
set(arrays "")
set(names "")
set(index 0)
foreach(file IN LISTS status_icons)
  icon_array(array "${file}" "StatusIconBytes${index}")
  string(APPEND arrays "${array}\n")
  list(APPEND names "StatusIconBytes${index}")
  math(EXPR index "${index} + 1")
endforeach()
icon_array(array "${PROGRAM_ICON}" "ProgramIconBytes")
string(APPEND arrays "${array}")
list(JOIN names ", " slot_list)

file(WRITE "${OUTPUT}.new"
"// Made by the build from the icon files in resources/; not to be edited.
#include \"shell/status_icons.h\"

namespace {

${arrays}
}  // namespace

const std::span<const std::uint8_t> StatusIconContainers[IconSlotCount] = {${slot_list}};
const std::span<const std::uint8_t> ProgramIconContainer = ProgramIconBytes;
")
# Only a changed source is rebuilt.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
