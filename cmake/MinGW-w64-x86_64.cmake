# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread
# model: JUCE's events and waits need std::mutex and std::condition_variable).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake ...
# CORVEL_WINDOWS_DEPS names the prefix that holds the image libraries
# (scripts/windows-image-libs.sh); CORVEL_WINE_RUNNER, if set, runs the
# built programs for CTest and the configure-time checks.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (corvel_mingw_triplet x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${corvel_mingw_triplet}-gcc-posix)
set (CMAKE_CXX_COMPILER ${corvel_mingw_triplet}-g++-posix)
set (CMAKE_RC_COMPILER ${corvel_mingw_triplet}-windres)

set (CMAKE_FIND_ROOT_PATH /usr/${corvel_mingw_triplet} ${CORVEL_WINDOWS_DEPS})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's and CLI11's CMake packages are the build machine's (JUCE brings
# juceaide, a host program; CLI11 is headers alone).
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
list (APPEND CMAKE_PREFIX_PATH /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

# The settings above reach try_compile projects too.
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVEL_WINDOWS_DEPS)

if (CORVEL_WINE_RUNNER)
    set (CMAKE_CROSSCOMPILING_EMULATOR ${CORVEL_WINE_RUNNER})
endif()
