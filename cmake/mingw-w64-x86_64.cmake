# Cross build for 64-bit Windows with Debian's mingw-w64 (GCC, POSIX thread
# model, so that std::thread and std::mutex work). Programs are linked
# statically (libstdc++, libgcc, winpthread): a built .exe needs no DLL of the
# compiler and runs under Wine as it is.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-win --target xbtf-patch
#
# builds the program; tests and benchmarks are off unless asked for
# (-DXBTF_BUILD_TESTS=ON, -DXBTF_BUILD_BENCH=ON with
# -DXBTF_BENCHMARK_SOURCE_DIR: scripts/windows-tests). The release build of
# the program is scripts/windows-build (x64; mingw-w64-i686.cmake for x86).
#
# When Wine is installed, it becomes the emulator that runs the built
# programs (test discovery, ctest). Debian keeps wine64 in the wine library
# folder, not on PATH; XBTF_WINE names another one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(XBTF_MINGW_PREFIX x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${XBTF_MINGW_PREFIX}-gcc-posix ${XBTF_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${XBTF_MINGW_PREFIX}-g++-posix ${XBTF_MINGW_PREFIX}-g++ REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

if(NOT XBTF_WINE)
  find_program(XBTF_WINE
    NAMES wine64 wine
    PATHS /usr/lib/wine /usr/lib64/wine /usr/lib/x86_64-linux-gnu/wine /opt/wine-stable/bin
    NO_CMAKE_FIND_ROOT_PATH)
endif()
if(XBTF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${XBTF_WINE})
endif()
