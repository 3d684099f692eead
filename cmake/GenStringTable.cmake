# Script mode: INPUT (text table), OUTPUT (C++ file), SYMBOL (table name).
file(STRINGS ${INPUT} lines ENCODING UTF-8)
set(body "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#.*)?$")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+)[ \t]+(\".*\")[ \t]*$")
    message(FATAL_ERROR "${INPUT}: malformed line: ${line}")
  endif()
  string(APPEND body "    {${CMAKE_MATCH_1}u, ${CMAKE_MATCH_2}},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; edit that file instead.\n"
"#include \"resources/string_table.h\"\n\n"
"namespace {\n"
"constexpr resources::StringEntry kEntries[] = {\n${body}};\n"
"}\n\n"
"namespace resources {\n"
"const std::span<const StringEntry> ${SYMBOL}{kEntries};\n"
"}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
