# Turns a readable string-table file into a C++ source with a sorted table.
# velmora_string_table(<target-source-var> <input> <symbol>)
function(velmora_string_table out_var input symbol)
  get_filename_component(name ${input} NAME_WE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/GenStringTable.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/GenStringTable.cmake
    COMMENT "String table ${input}")
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()

# Compiles the readable resource files of one module (every .txt in <dir>) into a C++
# source that holds their texts, for the platform to parse when the module registers.
# velmora_resource_module(<target-source-var> <dir> <symbol>)
function(velmora_resource_module out_var dir symbol)
  file(GLOB inputs CONFIGURE_DEPENDS ${dir}/*.txt)
  list(SORT inputs)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/GenResourceModule.cmake
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/GenResourceModule.cmake
    COMMENT "Resources of ${dir}"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
