# kp_idl(<target> <file.idl>): runs idlc at build time and makes <target>, an OBJECT library
# with the description tables (registered when the module that links it loads). Linking it
# also gives `#include "idl/<name>.h"` for the generated header. Each target has its own
# copy of the generated files, so several folders may describe the same library. The source
# compiles alone, not in a unity batch: its object keeps the description's name, as the
# package installs it.
function(kp_idl target idl)
  get_filename_component(idl_path ${idl} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(name ${idl} NAME_WE)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/${target}_generated)
  set(header ${root}/idl/${name}.h)
  set(source ${root}/idl/${name}_desc.cpp)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${root}/idl
    COMMAND idlc ${idl_path} --header ${header} --source ${source} --include idl/${name}.h
    DEPENDS idlc ${idl_path}
    COMMENT "idlc ${name}.idl"
    VERBATIM)
  set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  add_library(${target} OBJECT ${source} ${header})
  set_target_properties(${target} PROPERTIES KP_IDL_HEADER ${header})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  target_link_libraries(${target} PUBLIC kplat)
endfunction()
