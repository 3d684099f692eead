# The run paths of the build tree. CMake's own build-tree run path holds an empty entry for
# every outside library it links from a system folder, and the loader takes an empty entry
# for the current directory: every program started from the build tree would look for each
# of its libraries first in whatever folder it was started from (a library left there would
# be loaded) and pay a dozen failed opens a library for it. So every program and library of
# the tree is built with the one entry it needs instead: its own way to build/lib, relative
# to itself ($ORIGIN), as an installation has it. What is installed keeps its installed run
# path.
function(velmora_set_build_rpaths dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(out ${target} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(out ${target} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    if(NOT out)
      get_target_property(out ${target} BINARY_DIR)
    endif()
    file(RELATIVE_PATH to_lib ${out} ${PROJECT_BINARY_DIR}/lib)
    if(out STREQUAL "${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR}" OR out STREQUAL "${PROJECT_BINARY_DIR}/lib")
      # bin/ and lib/ as installed; lib/.. is also the way from lib/ to itself.
      set(paths "$ORIGIN/../lib")
      if(NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib")
        list(APPEND paths "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
      endif()
    elseif(to_lib STREQUAL "")
      set(paths "$ORIGIN")
    else()
      set(paths "$ORIGIN/${to_lib}")
    endif()
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${paths}")
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    velmora_set_build_rpaths(${subdir})
  endforeach()
endfunction()
