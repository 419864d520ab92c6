# Writes a C++ source holding the bytes of the icon files as arrays:
#   cmake -DOUTPUT=<file.cpp> -DSTATUS_ICONS=<a.ico|b.ico|...> -DPROGRAM_ICON=<file.ico>
#         [-DSCALED_FOLDERS=<folder|folder...> -DSCALED_FACTORS=<1.5|2...>] -P embed_icons.cmake
# The status icons come in slot order. Each scaled folder holds files of the
# same names, painted larger by its factor; they become ScaledPictureSets.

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

set(scaled_table "")
if(SCALED_FOLDERS)
  string(REPLACE "|" ";" folders "${SCALED_FOLDERS}")
  string(REPLACE "|" ";" factors "${SCALED_FACTORS}")
  set(rows "")
  set(set_index 0)
  foreach(folder IN LISTS folders)
    list(GET factors ${set_index} factor)
    set(set_names "")
    set(index 0)
    foreach(file IN LISTS status_icons PROGRAM_ICON)
      get_filename_component(base "${file}" NAME)
      icon_array(array "${folder}/${base}" "ScaledBytes${set_index}_${index}")
      string(APPEND arrays "\n${array}")
      list(APPEND set_names "ScaledBytes${set_index}_${index}")
      math(EXPR index "${index} + 1")
    endforeach()
    list(POP_BACK set_names program_name)
    list(JOIN set_names ", " set_slots)
    string(APPEND rows "    {${factor}, {${set_slots}}, ${program_name}},\n")
    math(EXPR set_index "${set_index} + 1")
  endforeach()
  set(scaled_table "const PictureSet ScaledPictureSets[ScaledPictureSetCount] = {\n${rows}};\n")
endif()

file(WRITE "${OUTPUT}.new"
"// Made by the build from the icon files in resources/; not to be edited.
#include \"shell/status_icons.h\"

namespace {

${arrays}
}  // namespace

const std::span<const std::uint8_t> StatusIconContainers[IconSlotCount] = {${slot_list}};
const std::span<const std::uint8_t> ProgramIconContainer = ProgramIconBytes;
${scaled_table}")
# Only a changed source is rebuilt.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
