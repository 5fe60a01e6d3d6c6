# Windows: Quayport.dll against the real Win32 and Winsock 1.1, importing its
# host functions from blackbox.exe through an import library made from our own
# .def file.

set(QUAY_BLACKBOX_DEF ${CMAKE_SOURCE_DIR}/api/blackbox.def)
set(QUAY_BLACKBOX_IMPLIB ${CMAKE_BINARY_DIR}/libblackbox.a)
add_custom_command(
  OUTPUT ${QUAY_BLACKBOX_IMPLIB}
  COMMAND ${CMAKE_DLLTOOL} --dllname blackbox.exe --input-def ${QUAY_BLACKBOX_DEF}
          --output-lib ${QUAY_BLACKBOX_IMPLIB}
  DEPENDS ${QUAY_BLACKBOX_DEF}
  COMMENT "Import library for blackbox.exe")
add_custom_target(blackbox_implib DEPENDS ${QUAY_BLACKBOX_IMPLIB})

# platform/windows/ holds what the plugin's own seam adds to Win32 (its
# clock).
add_library(Quayport SHARED $<TARGET_OBJECTS:quayport_objects>
                            ${CMAKE_SOURCE_DIR}/platform/windows/tick_count.cpp
                            ${CMAKE_SOURCE_DIR}/api/quayport.def)
target_include_directories(Quayport PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(Quayport blackbox_implib)
set_target_properties(Quayport PROPERTIES PREFIX "" OUTPUT_NAME Quayport)
# No runtime DLL that a Windows user would lack: the C++ and GCC runtimes are
# linked in.
target_link_options(Quayport PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(Quayport PRIVATE ${QUAY_BLACKBOX_IMPLIB} wsock32 user32 kernel32
                      iphlpapi advapi32)

include(${CMAKE_SOURCE_DIR}/host/windows.cmake)

# quayctl.exe, the command-line client, for the people who script the shell.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
