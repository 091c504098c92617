# tavik_embed_files(OUTPUT <file.cpp> NAMESPACE <namespace> FUNCTION <name>
#                   BASE <folder> FILES <path>...)
#
# Compiles files kept as real files in the source tree into the program.
# Writes OUTPUT, a C++ source that defines
#
#   std::optional<std::string_view> <namespace>::<name>(std::string_view path);
#
# returning the bytes of BASE/<path> for each listed path (exactly as they
# are on disk, read as hexadecimal, so any byte survives) and std::nullopt for
# any other path. The caller declares the function where it uses it. Every
# embedded file is a configure dependency: editing one re-embeds it at the
# next build, and OUTPUT is rewritten only when its text changes.
function(tavik_embed_files)
  cmake_parse_arguments(PARSE_ARGV 0 EMBED "" "OUTPUT;NAMESPACE;FUNCTION;BASE" "FILES")
  foreach(required OUTPUT NAMESPACE FUNCTION BASE FILES)
    if(NOT EMBED_${required})
      message(FATAL_ERROR "tavik_embed_files: ${required} is missing")
    endif()
  endforeach()

  set(arrays "")
  set(rows "")
  set(index 0)
  foreach(path IN LISTS EMBED_FILES)
    set(file ${EMBED_BASE}/${path})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    # Every byte as an escape of exactly two digits; 32 bytes a line.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
    string(REPEAT "." 128 line)
    string(REGEX REPLACE "(${line})" "\\1\"\n    \"" escaped "${escaped}")
    string(APPEND arrays "// ${path}\nconstexpr char kFile${index}[] =\n    \"${escaped}\";\n")
    string(APPEND rows "    {\"${path}\", std::string_view(kFile${index}, ${size})},\n")
    math(EXPR index "${index} + 1")
  endforeach()

  file(CONFIGURE OUTPUT ${EMBED_OUTPUT} @ONLY CONTENT
"// Written by tavik_embed_files (cmake/embed_files.cmake) from ${EMBED_BASE}.
#include <optional>
#include <string_view>
#include <utility>

namespace ${EMBED_NAMESPACE} {
namespace {

${arrays}
constexpr std::pair<std::string_view, std::string_view> kFiles[] = {
${rows}};

}  // namespace

std::optional<std::string_view> ${EMBED_FUNCTION}(std::string_view path);

std::optional<std::string_view> ${EMBED_FUNCTION}(std::string_view path) {
  for (const auto& [name, text] : kFiles) {
    if (name == path) return text;
  }
  return std::nullopt;
}

}  // namespace ${EMBED_NAMESPACE}
")
endfunction()
