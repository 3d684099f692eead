# Script mode: DIR (a module's resource folder), OUTPUT (C++ file), SYMBOL (table name).
# Each .txt file becomes one entry: its name and its text as a raw string literal.
file(GLOB INPUTS ${DIR}/*.txt)
list(SORT INPUTS)
set(body "")
foreach(input IN LISTS INPUTS)
  file(READ ${input} text)
  if(text MATCHES "\\)VRES\"")
    message(FATAL_ERROR "${input}: contains the sequence )VRES\" that ends the embedded text")
  endif()
  get_filename_component(name ${input} NAME)
  get_filename_component(dir ${input} DIRECTORY)
  get_filename_component(module ${dir} NAME)
  string(APPEND body "    {\"${module}/${name}\", R\"VRES(${text})VRES\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from the resource files of a module; edit those instead.\n"
"#include \"resources/module_files.h\"\n\n"
"namespace {\n"
"constexpr resources::ResourceText kFiles[] = {\n${body}};\n"
"}\n\n"
"namespace resources {\n"
"const std::span<const ResourceText> ${SYMBOL}{kFiles};\n"
"}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
