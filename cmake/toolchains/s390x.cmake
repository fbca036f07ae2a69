# Big-endian 64-bit: s390x with Debian's crossbuild-essential-s390x, the
# tests run under qemu-user (ctest and the build's own runs of its programs go
# through CMAKE_CROSSCOMPILING_EMULATOR).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x.cmake \
#         [-DFLACDEC_S390X_SYSROOT=DIR] ...
# FLACDEC_S390X_SYSROOT: a folder the s390x development packages were
# unpacked into (scripts/setup.sh, s390x_sysroot), for a machine where they
# cannot be installed by multiarch; empty: the multiarch ones are used.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FLACDEC_S390X_SYSROOT)

# The cross toolchain's own C and C++ libraries: qemu looks for the program
# loader and every library there first. Programs started by a test (plghost)
# run through binfmt_misc, which reads the same folder from QEMU_LD_PREFIX.
set(S390X_LOADER_PREFIX /usr/s390x-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L ${S390X_LOADER_PREFIX} -E QEMU_LD_PREFIX=${S390X_LOADER_PREFIX})

if(FLACDEC_S390X_SYSROOT)
  set(S390X_SYSROOT_LIBS ${FLACDEC_S390X_SYSROOT}/usr/lib/s390x-linux-gnu)
  list(APPEND CMAKE_FIND_ROOT_PATH ${FLACDEC_S390X_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  # pkg-config answers from the unpacked .pc files, their paths moved under
  # the folder; /usr/include there is no system folder of the compiler's.
  set(ENV{PKG_CONFIG_LIBDIR} ${S390X_SYSROOT_LIBS}/pkgconfig:${FLACDEC_S390X_SYSROOT}/usr/share/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${FLACDEC_S390X_SYSROOT})
  set(ENV{PKG_CONFIG_ALLOW_SYSTEM_CFLAGS} 1)
  set(ENV{PKG_CONFIG_ALLOW_SYSTEM_LIBS} 1)
  # libFLAC++ needs libFLAC and libogg: the linker and the loader find them
  # beside it.
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${S390X_SYSROOT_LIBS}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${S390X_SYSROOT_LIBS}")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${S390X_SYSROOT_LIBS}")
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LD_LIBRARY_PATH=${S390X_SYSROOT_LIBS})
endif()
