# tavero_app_layer(<target> [URI <uri>] [CLASS <plugin class>] FOLDERS <folder>...
#                  SOURCES <file>... [QML_FILES <file>...] LINKS <target>...
#                  [IMPORTS <uri>...] ALLOWED <folder>...)
# One Qt layer: a static library that backs the QML module <uri>, with its
# folders (under app/) as its public include path, linking LINKS publicly,
# its includes checked against ALLOWED. The module's qmldir imports IMPORTS,
# so a QML file that imports this module sees their types too. Without a URI
# the layer is a plain static library (no QML types).
set(TAVERO_QML_DIR ${CMAKE_CURRENT_BINARY_DIR}/qml)

function(tavero_app_layer target)
  cmake_parse_arguments(L "" "URI;CLASS" "FOLDERS;SOURCES;QML_FILES;LINKS;IMPORTS;ALLOWED" ${ARGN})
  if(NOT L_URI)
    add_library(${target} STATIC ${L_SOURCES})
  else()
    string(REPLACE "." "/" uri_dir ${L_URI})
    if(NOT L_CLASS)
      string(REPLACE "." "" L_CLASS "${L_URI}Plugin")
    endif()
    set(module_args)
    if(L_QML_FILES)
      list(APPEND module_args QML_FILES ${L_QML_FILES})
    endif()
    if(L_IMPORTS)
      list(APPEND module_args IMPORTS ${L_IMPORTS})
    endif()
    qt_add_library(${target} STATIC)
    qt_add_qml_module(${target}
      URI ${L_URI}
      VERSION 1.0
      CLASS_NAME ${L_CLASS}
      OUTPUT_DIRECTORY ${TAVERO_QML_DIR}/${uri_dir}
      SOURCES ${L_SOURCES}
      ${module_args})
  endif()
  tavero_warnings(${target})
  # The C++ that qmlcachegen writes for the QML files shadows its own lambda
  # parameters; that code is Qt's, so -Wshadow is off for it alone.
  foreach(qml ${L_QML_FILES})
    get_filename_component(qml_dir ${qml} DIRECTORY)
    get_filename_component(qml_name ${qml} NAME_WE)
    set_source_files_properties(
      ${CMAKE_CURRENT_BINARY_DIR}/.rcc/qmlcache/${target}_${qml_dir}/${qml_name}_qml.cpp
      PROPERTIES COMPILE_OPTIONS -Wno-shadow)
  endforeach()
  tavero_layer_include_dir(${target} ${CMAKE_CURRENT_SOURCE_DIR} ${L_FOLDERS})
  # The generated QML type registrations include each registered header by
  # its bare file name.
  set(own)
  foreach(folder ${L_FOLDERS})
    list(APPEND own ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  endforeach()
  target_include_directories(${target} PRIVATE ${own})
  target_link_libraries(${target} PUBLIC ${L_LINKS})
  tavero_check_layer_includes(${target} FOLDERS ${own} ALLOWED ${L_ALLOWED})
endfunction()
