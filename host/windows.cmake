# blackbox.exe: the stand-in host built for Windows.
#
# The portable core (host/*.cpp) is the same code as quayhost's; host/windows/
# supplies the system services (files, the module, console input, Ctrl-C and
# close) and the desktop user's system part, which watches and presses real
# user32 message boxes. The
# executable exports the host functions listed in api/blackbox.def under
# their undecorated names, so Quayport.dll's imports bind to it.
#
# Included by cmake/windows.cmake after the Quayport target is defined.

file(GLOB QUAY_HOST_PORTABLE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/host/*.cpp)
file(GLOB QUAY_HOST_WINDOWS_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/host/windows/*.cpp)

# api/blackbox.def names the module as the import library sees it
# (LIBRARY blackbox.exe); linking with LIBRARY would make a DLL, so the
# executable is linked with the same list under NAME.
file(READ ${QUAY_BLACKBOX_DEF} QUAY_BLACKBOX_EXPORTS)
string(REGEX REPLACE "(^|\n)LIBRARY " "\\1NAME " QUAY_BLACKBOX_EXPORTS
       "${QUAY_BLACKBOX_EXPORTS}")
set(QUAY_BLACKBOX_EXE_DEF ${CMAKE_BINARY_DIR}/blackbox-exe.def)
file(CONFIGURE OUTPUT ${QUAY_BLACKBOX_EXE_DEF}
     CONTENT "${QUAY_BLACKBOX_EXPORTS}" @ONLY)  # written only when changed
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${QUAY_BLACKBOX_DEF})

add_executable(blackbox ${QUAY_HOST_PORTABLE_SOURCES}
                        ${QUAY_HOST_WINDOWS_SOURCES})
target_include_directories(blackbox PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(blackbox PRIVATE
                           QUAYPORT_VERSION="${PROJECT_VERSION}")
set_target_properties(blackbox PROPERTIES OUTPUT_NAME blackbox
                      LINK_DEPENDS ${QUAY_BLACKBOX_EXE_DEF})
# A console program (it reads its operator console from standard input) with
# every runtime linked in, so it runs on a Windows without mingw's DLLs.
target_link_options(blackbox PRIVATE -mconsole -static -static-libgcc
                    -static-libstdc++ ${QUAY_BLACKBOX_EXE_DEF})
target_link_libraries(blackbox PRIVATE wsock32 user32 kernel32)
add_dependencies(blackbox Quayport)

# blackbox_tests, the tests of the Windows-only parts, run under wine.
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/host/windows
                 ${CMAKE_BINARY_DIR}/tests/host/windows)
