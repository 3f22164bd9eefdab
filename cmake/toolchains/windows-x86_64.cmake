# Cross-builds the plug-ins for 64-bit Windows from Linux with Debian's mingw-w64 (the posix
# threads variant: the win32 one has no std::mutex or std::thread in this GCC).
#
#   cmake -S . -B build-windows --toolchain cmake/toolchains/windows-x86_64.cmake
#
# Everything links statically, so a DLL imports only system DLLs. The test programs run under
# Wine (tests/windows).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TTSREMOTE_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(TTSREMOTE_MINGW_CXX ${TTSREMOTE_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(TTSREMOTE_MINGW_CC ${TTSREMOTE_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(TTSREMOTE_MINGW_WINDRES ${TTSREMOTE_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_C_COMPILER ${TTSREMOTE_MINGW_CC})
set(CMAKE_CXX_COMPILER ${TTSREMOTE_MINGW_CXX})
set(CMAKE_RC_COMPILER ${TTSREMOTE_MINGW_WINDRES})

# Wide-character Win32 calls throughout, and Windows 10's declarations.
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
# The C++ runtime, libgcc and winpthreads inside each binary: nothing but system DLLs to ship.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${TTSREMOTE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
