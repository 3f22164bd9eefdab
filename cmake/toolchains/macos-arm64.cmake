# Cross-builds the plug-ins for macOS on 64-bit ARM from Linux, with Debian's clang-14 and
# ld64.lld-14 against the stand-in SDK that scripts/macos-sdk/assemble makes.
#
#   cmake -S . -B build-macos --toolchain cmake/toolchains/macos-arm64.cmake \
#         -DTTSREMOTE_MACOS_SDK=<the assembled SDK>
#
# Each plug-in sets its own -mmacosx-version-min (cmake/TtsremotePlugin.cmake); the deployment
# target here is the floor that everything else (the core, the backend) is compiled for.

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)

set(TTSREMOTE_MACOS_SDK "${CMAKE_CURRENT_LIST_DIR}/../../build-macos/sdk" CACHE PATH
    "The stand-in SDK that scripts/macos-sdk/assemble made")
get_filename_component(TTSREMOTE_MACOS_SDK "${TTSREMOTE_MACOS_SDK}" ABSOLUTE)
# try_compile projects configure with this file too; they need the same SDK.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TTSREMOTE_MACOS_SDK)

set(TTSREMOTE_CLANG clang-14)
set(TTSREMOTE_LD64 ld64.lld-14)
# No OS version in the triple: clang would take it over each plug-in's -mmacosx-version-min.
set(TTSREMOTE_MACOS_TRIPLE arm64-apple-darwin)
set(TTSREMOTE_MACOS_FLOOR 13.0)

find_program(TTSREMOTE_CLANG_PATH ${TTSREMOTE_CLANG} REQUIRED)
find_program(TTSREMOTE_LD64_PATH ${TTSREMOTE_LD64} REQUIRED)
string(REGEX REPLACE "clang-([0-9]+)$" "clang++-\\1" TTSREMOTE_CLANGXX_PATH "${TTSREMOTE_CLANG_PATH}")

set(CMAKE_C_COMPILER ${TTSREMOTE_CLANG_PATH})
set(CMAKE_CXX_COMPILER ${TTSREMOTE_CLANGXX_PATH})
set(CMAKE_C_COMPILER_TARGET ${TTSREMOTE_MACOS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${TTSREMOTE_MACOS_TRIPLE})
set(CMAKE_OSX_ARCHITECTURES arm64 CACHE STRING "")
set(CMAKE_OSX_SYSROOT ${TTSREMOTE_MACOS_SDK} CACHE PATH "")
set(CMAKE_OSX_DEPLOYMENT_TARGET ${TTSREMOTE_MACOS_FLOOR} CACHE STRING "")

# libc++ from the SDK only: never a libc++ installed beside this clang for Linux. Debian's clang
# defaults to libstdc++ even for Darwin, so the library is named too.
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++ -nostdinc++ -isystem ${TTSREMOTE_MACOS_SDK}/usr/include/c++/v1")
# ld64.lld by path (there is no unversioned ld64.lld). Given a path, clang cannot tell which ld64
# it talks to; the version says it takes -platform_version. lld signs arm64 output ad hoc itself.
# The compile-only flags above reach the link too; clang need not warn about them there.
set(TTSREMOTE_LD64_VERSION 609)
set(TTSREMOTE_MACOS_LINK_FLAGS
    "-stdlib=libc++ -fuse-ld=lld --ld-path=${TTSREMOTE_LD64_PATH} -mlinker-version=${TTSREMOTE_LD64_VERSION} -Qunused-arguments")
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${TTSREMOTE_MACOS_LINK_FLAGS})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${TTSREMOTE_MACOS_LINK_FLAGS})
set(CMAKE_EXE_LINKER_FLAGS_INIT ${TTSREMOTE_MACOS_LINK_FLAGS})

# clang hands every LIBRARY_PATH folder to the linker as -L, ahead of the SDK, and the C and C++
# include variables likewise: this machine's Linux folders must not reach a Mach-O build, neither
# now (the compiler checks) nor when the build runs.
foreach(variable LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH)
  unset(ENV{${variable}})
endforeach()
set(TTSREMOTE_CLEAN_ENV env -u LIBRARY_PATH -u CPATH -u C_INCLUDE_PATH -u CPLUS_INCLUDE_PATH)
set(CMAKE_C_COMPILER_LAUNCHER ${TTSREMOTE_CLEAN_ENV})
set(CMAKE_CXX_COMPILER_LAUNCHER ${TTSREMOTE_CLEAN_ENV})
set(CMAKE_C_LINKER_LAUNCHER ${TTSREMOTE_CLEAN_ENV})
set(CMAKE_CXX_LINKER_LAUNCHER ${TTSREMOTE_CLEAN_ENV})

# Headers, libraries and packages from the SDK only; programs from this machine.
set(CMAKE_FIND_ROOT_PATH ${TTSREMOTE_MACOS_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_FRAMEWORK LAST)
