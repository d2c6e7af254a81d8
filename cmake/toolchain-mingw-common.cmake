# What both mingw-w64 cross toolchains share; the toolchain file that
# includes this sets CMAKE_SYSTEM_PROCESSOR and VARDECK_TRIPLE first.
# The compilers are the posix thread model's: the test framework needs
# std::mutex.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER   ${VARDECK_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARDECK_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${VARDECK_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARDECK_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every Windows binary is self-contained: it imports system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Link zlib statically too (libz-mingw-w64-dev ships libz.a beside the import library).
set(ZLIB_USE_STATIC_LIBS ON)
