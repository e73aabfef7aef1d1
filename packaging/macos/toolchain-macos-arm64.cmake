# The release build of orvel-service for Apple silicon Macs (macOS 11 and
# later). Used on a Mac, with Apple's command-line tools:
#   cmake -S . -B build-mac -DCMAKE_TOOLCHAIN_FILE=packaging/macos/toolchain-macos-arm64.cmake
# CMAKE_SYSTEM_NAME is left alone on purpose: on a Mac this is a native
# build, so the tests can still run (on an Apple silicon machine).
set(CMAKE_OSX_ARCHITECTURES arm64 CACHE STRING "Target architecture")
set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0 CACHE STRING "Oldest macOS the binaries run on")
set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type")
