# Cross toolchain for i686-w64-mingw32 (mingw-w64).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VARDECK_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
