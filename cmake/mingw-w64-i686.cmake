# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix threads).
# Its tests run under 32-bit Wine (wine32), in 64-bit prefixes.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
