# What the two mingw-w64 toolchain files share: Debian's cross compilers of
# the posix thread model (so that std::thread is available to the host), for
# the machine whose CMAKE_SYSTEM_PROCESSOR and QUAY_MINGW_PREFIX the including
# file has set.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QUAY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUAY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUAY_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${QUAY_MINGW_PREFIX}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${QUAY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
