# Cross-build for Apple silicon Macs (macOS 11 and later) on a Linux machine,
# with Zig as the C and C++ compiler and linker (Zig brings macOS's libc
# headers, libc++ and a Mach-O linker). It proves that everything compiles and
# links for the target; nothing built here can run on the build machine.
# ORVEL_ZIG is the `zig` program (scripts/zig unpacks one into the build folder).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_SYSTEM_VERSION 20.0)  # Darwin 20 is macOS 11
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "The zig target names the macOS version" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "The zig target names the architecture" FORCE)

if(NOT ORVEL_ZIG)
  set(ORVEL_ZIG "$ENV{ORVEL_ZIG}")
endif()
if(NOT ORVEL_ZIG)
  message(FATAL_ERROR "Set ORVEL_ZIG to the zig program (scripts/zig <build folder> prints it)")
endif()
set(ORVEL_ZIG "${ORVEL_ZIG}" CACHE FILEPATH "zig program of the macOS cross-build")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVEL_ZIG)

# Zig wants its driver word ("cc"/"c++") before the flags: small wrappers in
# the build folder give CMake one program per language.
# Zig's cache (the target's libc++ and runtime, built once) stays beside the
# compiler rather than in the user's home.
get_filename_component(_zig_dir "${ORVEL_ZIG}" DIRECTORY)
set(_zig_env "ZIG_GLOBAL_CACHE_DIR=\"${_zig_dir}/../cache\" ZIG_LOCAL_CACHE_DIR=\"${_zig_dir}/../cache\"")
set(_zig_target aarch64-macos.11.0-none)
foreach(_tool cc c++ ar ranlib)
  set(_wrapper "${CMAKE_BINARY_DIR}/zig-${_tool}")
  if(_tool STREQUAL "cc" OR _tool STREQUAL "c++")
    file(WRITE "${_wrapper}" "#!/bin/sh\n${_zig_env} exec \"${ORVEL_ZIG}\" ${_tool} -target ${_zig_target} \"$@\"\n")
  else()
    file(WRITE "${_wrapper}" "#!/bin/sh\n${_zig_env} exec \"${ORVEL_ZIG}\" ${_tool} \"$@\"\n")
  endif()
  file(CHMOD "${_wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_C_COMPILER "${CMAKE_BINARY_DIR}/zig-cc")
set(CMAKE_CXX_COMPILER "${CMAKE_BINARY_DIR}/zig-c++")
set(CMAKE_AR "${CMAKE_BINARY_DIR}/zig-ar" CACHE FILEPATH "archiver")
set(CMAKE_RANLIB "${CMAKE_BINARY_DIR}/zig-ranlib" CACHE FILEPATH "ranlib")
# CMake asks for install_name_tool on Darwin; it only rewrites shared
# libraries at install time, and this build has none to install.
set(CMAKE_INSTALL_NAME_TOOL /bin/true CACHE FILEPATH "not used: no shared libraries")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
