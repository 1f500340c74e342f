# Cross-compiles for macOS 13 with zig's clang: its own libc and libc++ headers, and the
# SDK's libSystem as a text stub, so no Apple SDK is needed. The dependencies come from a
# prefix that scripts/macos.sh writes: their headers (Debian's), CMake config files, and
# .tbd stubs that stand for the dylibs Homebrew installs.
#   TOLVAR_MACOS_ARCH  aarch64 or x86_64
#   TOLVAR_MACOS_SDK   that prefix (default: build/macos-sdk/<arch> of this checkout)
#   TOLVAR_ZIG_BIN     the folder of the zig wrappers (default: build/zig/bin)
# The preset macos-arm64 / macos-x86_64 sets these; scripts/macos.sh prepares the rest.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVAR_MACOS_ARCH TOLVAR_MACOS_SDK TOLVAR_ZIG_BIN)
get_filename_component(_tolvar_top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT TOLVAR_MACOS_ARCH MATCHES "^(aarch64|x86_64)$")
  message(FATAL_ERROR "TOLVAR_MACOS_ARCH must be aarch64 or x86_64, got \"${TOLVAR_MACOS_ARCH}\"")
endif()
if(NOT TOLVAR_MACOS_SDK)
  set(TOLVAR_MACOS_SDK "${_tolvar_top}/build/macos-sdk/${TOLVAR_MACOS_ARCH}")
endif()
if(NOT TOLVAR_ZIG_BIN)
  set(TOLVAR_ZIG_BIN "${_tolvar_top}/build/zig/bin")
endif()
foreach(needed "${TOLVAR_ZIG_BIN}/zig-c++" "${TOLVAR_MACOS_SDK}/lib/libc++.tbd")
  if(NOT EXISTS "${needed}")
    message(FATAL_ERROR "${needed} is missing: scripts/macos.sh installs zig and writes it")
  endif()
endforeach()

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 22.0) # Darwin 22 is macOS 13
if(TOLVAR_MACOS_ARCH STREQUAL "aarch64")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
endif()
# zig picks the platform's headers and libSystem from the target; no sysroot, no -arch.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)

set(CMAKE_C_COMPILER "${TOLVAR_ZIG_BIN}/zig-cc")
set(CMAKE_CXX_COMPILER "${TOLVAR_ZIG_BIN}/zig-c++")
set(CMAKE_C_COMPILER_TARGET ${TOLVAR_MACOS_ARCH}-macos.13.0)
set(CMAKE_CXX_COMPILER_TARGET ${TOLVAR_MACOS_ARCH}-macos.13.0)
set(CMAKE_AR "${TOLVAR_ZIG_BIN}/zig-ar" CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "${TOLVAR_ZIG_BIN}/zig-ranlib" CACHE FILEPATH "" FORCE)
find_program(CMAKE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool-14 llvm-install-name-tool
             install_name_tool REQUIRED)

# The system's libc++ (/usr/lib/libc++.1.dylib), as Apple's clang links it, not a static
# copy of zig's own: yaml-cpp's dylib shares it with the tool.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-nostdlib++")
set(CMAKE_CXX_STANDARD_LIBRARIES "\"${TOLVAR_MACOS_SDK}/lib/libc++.tbd\"")

# The checks compile without linking: the stubs are filled only after a first link
# (and zig's unoptimised code on x86_64 wants libc++abi's UBSan type infos).
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH "${TOLVAR_MACOS_SDK}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
