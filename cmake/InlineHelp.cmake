# Script mode: INPUT (the help's HTML beside its pictures/ folder), OUTPUT. Each picture
# the document names as src="pictures/NAME.png" is put into it as a data: address, so the
# help is one file that shows its pictures wherever it is.
file(READ ${INPUT} html)
get_filename_component(dir ${INPUT} DIRECTORY)
string(REGEX MATCHALL "src=\"pictures/[a-z0-9-]+\\.png\"" refs "${html}")
list(REMOVE_DUPLICATES refs)
foreach(ref IN LISTS refs)
  string(REGEX REPLACE "^src=\"(pictures/[a-z0-9-]+\\.png)\"$" "\\1" picture "${ref}")
  execute_process(COMMAND base64 -w0 ${dir}/${picture} OUTPUT_VARIABLE data RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${INPUT}: cannot read ${picture}")
  endif()
  string(REPLACE "${ref}" "src=\"data:image/png;base64,${data}\"" html "${html}")
endforeach()
file(WRITE ${OUTPUT}.tmp "${html}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
