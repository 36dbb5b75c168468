# Runs at install time: writes kavroqx.pc with the description objects just installed, each
# named relative to the file's own folder.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
# Only this configuration's: another one installed into the same prefix has its own folder.
file(GLOB_RECURSE objects RELATIVE "${root}/${KP_PC_OBJECTS}"
  "${root}/${KP_PC_OBJECTS}/objects-${CMAKE_INSTALL_CONFIG_NAME}/*.o")
list(SORT objects)
set(KP_PC_OBJECTS "")
foreach(object ${objects})
  string(APPEND KP_PC_OBJECTS "\${objectdir}/${object} ")
endforeach()
string(STRIP "${KP_PC_OBJECTS}" KP_PC_OBJECTS)
if(NOT KP_PC_OBJECTS)
  message(FATAL_ERROR "No interface description objects were installed")
endif()
configure_file("${KP_PC_TEMPLATE}" "${root}/lib/pkgconfig/kavroqx.pc" @ONLY)
message(STATUS "Installing: ${root}/lib/pkgconfig/kavroqx.pc")
