# What the two mingw-w64 toolchain files share; each sets
# XBTF_MINGW_PREFIX and its compilers, then includes this file: headers and
# libraries of the target only, programs of the build machine, and programs
# linked statically (libstdc++, libgcc and the thread library inside the
# .exe, which then needs no DLL of the compiler).
find_program(CMAKE_RC_COMPILER NAMES ${XBTF_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${XBTF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
