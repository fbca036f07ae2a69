# Big-endian 64-bit: s390x with Debian's crossbuild-essential-s390x, the
# tests run under qemu-user.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x.cmake \
#         [-DFLACDEC_SYSROOT=DIR] ...
# FLACDEC_S390X_SYSROOT is the sysroot's older name, still taken.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FLACDEC_S390X_SYSROOT)
if(NOT FLACDEC_SYSROOT AND FLACDEC_S390X_SYSROOT)
  set(FLACDEC_SYSROOT ${FLACDEC_S390X_SYSROOT})
endif()
set(CROSS_PROCESSOR s390x)
set(CROSS_TRIPLE s390x-linux-gnu)
set(CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
