# 32-bit little-endian MIPS (o32), as routers and media boxes of the hosts'
# generation ran: Debian's crossbuild-essential-mipsel, the tests run under
# qemu-user.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel.cmake \
#         [-DFLACDEC_SYSROOT=DIR] ...
set(CROSS_PROCESSOR mips)
set(CROSS_TRIPLE mipsel-linux-gnu)
set(CROSS_QEMU qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
