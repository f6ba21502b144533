# The project's Windows build (scripts/build-windows): the static Qt's own
# toolchain file, which finds that Qt and its host tools, chained to the
# project's MinGW-w64 set-up. Before the Qt exists (AKTARIM_WINDOWS_QT names
# its folder) only the project's set-up applies, for what needs no Qt.
set(QT_CHAINLOAD_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AKTARIM_WINDOWS_QT)
if(AKTARIM_WINDOWS_QT AND EXISTS "${AKTARIM_WINDOWS_QT}/lib/cmake/Qt6/qt.toolchain.cmake")
  include("${AKTARIM_WINDOWS_QT}/lib/cmake/Qt6/qt.toolchain.cmake")
else()
  include(${QT_CHAINLOAD_TOOLCHAIN_FILE})
endif()
