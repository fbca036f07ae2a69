# The common part of the toolchain files for machines built with Debian's
# crossbuild-essential-ARCH and tested under qemu-user (ctest and the build's
# own runs of its programs go through CMAKE_CROSSCOMPILING_EMULATOR). The
# including file sets CROSS_PROCESSOR, CROSS_TRIPLE (the compilers' prefix)
# and CROSS_QEMU (the emulator) first.
# FLACDEC_SYSROOT: a folder the machine's development packages were unpacked
# into (scripts/setup.sh, cross_sysroot), for a machine where they cannot be
# installed by multiarch; empty: the multiarch ones are used.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLE})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FLACDEC_SYSROOT)

# The cross toolchain's own C and C++ libraries: qemu looks for the program
# loader and every library there first. Programs started by a test (plghost)
# run through binfmt_misc, which reads the same folder from QEMU_LD_PREFIX.
set(CROSS_LOADER_PREFIX /usr/${CROSS_TRIPLE})
set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU} -L ${CROSS_LOADER_PREFIX} -E QEMU_LD_PREFIX=${CROSS_LOADER_PREFIX})

if(FLACDEC_SYSROOT)
  set(CROSS_SYSROOT_LIBS ${FLACDEC_SYSROOT}/usr/lib/${CROSS_TRIPLE})
  list(APPEND CMAKE_FIND_ROOT_PATH ${FLACDEC_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  # pkg-config answers from the unpacked .pc files, their paths moved under
  # the folder; /usr/include there is no system folder of the compiler's.
  set(ENV{PKG_CONFIG_LIBDIR} ${CROSS_SYSROOT_LIBS}/pkgconfig:${FLACDEC_SYSROOT}/usr/share/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${FLACDEC_SYSROOT})
  set(ENV{PKG_CONFIG_ALLOW_SYSTEM_CFLAGS} 1)
  set(ENV{PKG_CONFIG_ALLOW_SYSTEM_LIBS} 1)
  # libFLAC++ needs libFLAC and libogg: the linker and the loader find them
  # beside it.
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${CROSS_SYSROOT_LIBS}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${CROSS_SYSROOT_LIBS}")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${CROSS_SYSROOT_LIBS}")
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LD_LIBRARY_PATH=${CROSS_SYSROOT_LIBS})
endif()
