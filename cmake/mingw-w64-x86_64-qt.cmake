# Building Qt itself for 64-bit Windows (scripts/build-windows-deps): the
# project's MinGW-w64 set-up, but headers only from MinGW's own tree, so that
# none of the build machine's Linux headers is taken for a Windows one.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
