# 32-bit ARM (EABI, hard float), as handhelds and set-top boxes of the hosts'
# generation ran: Debian's crossbuild-essential-armhf, the tests run under
# qemu-user.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake \
#         [-DFLACDEC_SYSROOT=DIR] ...
set(CROSS_PROCESSOR arm)
set(CROSS_TRIPLE arm-linux-gnueabihf)
set(CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
# GCC notes every C++ iterator whose passing changed in GCC 7.1 (a fix to the
# ABI of over-aligned types); nothing built here meets code built before it,
# and the records shared with a host are plain C.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
