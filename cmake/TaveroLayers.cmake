# Layers: every folder of core/src and app/ belongs to one static library, and
# a library links only the layers below it. Its public include path is a
# folder of its own holding links to its source folders and nothing else, so
# an include of a layer that is not linked ("epg/..." from the catalog, say)
# does not compile. tavero_check_layer_includes() adds the rule that include
# paths alone cannot give: a folder includes only the folders it is allowed
# to, even where a header it may include pulls in one it may not.

# tavero_layer_include_dir(<target> <source-root> <folder>...)
function(tavero_layer_include_dir target root)
  set(dir ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${dir})
  foreach(folder ${ARGN})
    if(NOT IS_SYMLINK ${dir}/${folder})
      # A nested folder ("downloads/convert") needs its parent in the tree.
      get_filename_component(parent ${dir}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${root}/${folder} ${dir}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

# tavero_check_layer_includes(<target> FOLDERS <dir>... ALLOWED <prefix>...)
# Before <target> compiles, checks that every quoted include of the files in
# FOLDERS starts with one of the ALLOWED folder prefixes ("util/", ...) or
# names a file without a folder. Fails the build and names the file and line
# otherwise.
function(tavero_check_layer_includes target)
  cmake_parse_arguments(C "" "" "FOLDERS;ALLOWED" ${ARGN})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.layer-check)
  set(files)
  foreach(folder ${C_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  add_custom_command(OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.py
            --layer ${target} --allowed ${C_ALLOWED} --stamp ${stamp} -- ${files}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.py ${files}
    COMMENT "Checking the includes of layer ${target}"
    VERBATIM)
  add_custom_target(${target}_layer_check DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer_check)
endfunction()

# tavero_core_layer(<name> FOLDERS <folder>... SOURCES <file>...
#                   [LINKS <target>...] [PRIVATE_LINKS <target>...])
# The core layer tavero_<name>: the folders of core/src it is made of, the
# layers and libraries its headers need (LINKS) and those only its sources
# need (PRIVATE_LINKS). It may include its own folders and those of every
# layer it links, directly or through another layer.
function(tavero_core_layer name)
  cmake_parse_arguments(L "" "" "FOLDERS;SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  set(target tavero_${name})
  add_library(${target} STATIC ${L_SOURCES})
  tavero_warnings(${target})
  tavero_core_warnings(${target})
  target_compile_features(${target} PUBLIC cxx_std_20)
  tavero_layer_include_dir(${target} ${CMAKE_CURRENT_SOURCE_DIR} ${L_FOLDERS})
  target_link_libraries(${target} PUBLIC ${L_LINKS} PRIVATE ${L_PRIVATE_LINKS})
  set(allowed ${L_FOLDERS})
  set(own)
  foreach(folder ${L_FOLDERS})
    list(APPEND own ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  endforeach()
  foreach(dep ${L_LINKS})
    if(dep MATCHES "^tavero_")
      get_target_property(dep_allowed ${dep} TAVERO_LAYER_FOLDERS)
      list(APPEND allowed ${dep_allowed})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_target_properties(${target} PROPERTIES TAVERO_LAYER_FOLDERS "${allowed}")
  tavero_check_layer_includes(${target} FOLDERS ${own} ALLOWED ${allowed})
endfunction()
