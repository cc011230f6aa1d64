# Cross build for 32-bit Windows (i686) with Debian's mingw-w64: the release
# program for 32-bit Windows, Windows XP SP3 and Windows on ARM. GCC's win32
# thread model: it links no winpthreads, whose run time imports functions
# that Windows XP lacks (GetTickCount64). The program itself starts no
# thread. GCC 12's win32 model has no std::mutex or std::thread, which
# GoogleTest needs: the 32-bit test build (scripts/windows-tests) sets
# XBTF_MINGW_THREADS=posix and so compiles the same sources with the posix
# model's compilers; the release program keeps win32. Linked statically (libstdc++,
# libgcc): the .exe needs no DLL of the compiler. The compiler's default
# i686 target is kept (no SSE2: processors of XP's time may lack it).
# CMakeLists.txt compiles the Windows sources of every 32-bit build with
# _WIN32_WINNT and WINVER 0x0501 (Windows XP): a function newer than XP is
# then a compile error, unless it is looked up at run time.
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#   cmake --build build-win32 --target xbtf-patch
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(XBTF_MINGW_PREFIX i686-w64-mingw32)

# win32 (the default, the release program) or posix (the tests).
set(XBTF_MINGW_THREADS win32 CACHE STRING "GCC thread model of the i686 compilers: win32 or posix")
set_property(CACHE XBTF_MINGW_THREADS PROPERTY STRINGS win32 posix)
# The compiler checks (try_compile) read this file again: they get the same choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES XBTF_MINGW_THREADS)

find_program(CMAKE_C_COMPILER NAMES ${XBTF_MINGW_PREFIX}-gcc-${XBTF_MINGW_THREADS} REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${XBTF_MINGW_PREFIX}-g++-${XBTF_MINGW_THREADS} REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
