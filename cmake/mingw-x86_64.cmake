# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# so that std::thread is available to the host). The same tree as
# mingw-i686.cmake; only the processor and the compilers' prefix differ.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUAY_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUAY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUAY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUAY_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${QUAY_MINGW_PREFIX}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${QUAY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
