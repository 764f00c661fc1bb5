# Cross-building for 32-bit ARM Linux (armhf: ARMv7 with hardware floating
# point, as Raspberry Pi OS 32-bit) with Debian's cross compiler and the
# armhf libraries installed beside the host's (multiarch). Used by
# scripts/cross-test.sh.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# Libraries and headers for the target only; programs (python3) from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
