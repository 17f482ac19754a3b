# Cross-build for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) against its cross C library in /usr/aarch64-linux-gnu.
# Programs of this build run under qemu-user with that folder as the root of
# the libraries they need, so no binfmt registration is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KORVAN_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KORVAN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KORVAN_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${KORVAN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${KORVAN_CROSS_TRIPLET})
# The Debian architecture of the packages this build makes.
set(KORVAN_DEB_ARCH arm64)
