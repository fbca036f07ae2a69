# atomic64: what a program that uses std::atomic of 64-bit integers links.
# Machines without 64-bit atomic instructions (32-bit MIPS, some 32-bit ARM)
# get them from libatomic's helpers (__atomic_load_8 and the like); the others
# inline them and need nothing.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

set(ATOMIC64_PROBE [[
#include <atomic>
#include <cstdint>
std::atomic<std::uint64_t> value{0};
int main()
{
    value.store(1);
    value.fetch_add(2);
    return static_cast<int>(value.load());
}
]])

cmake_push_check_state(RESET)
check_cxx_source_compiles("${ATOMIC64_PROBE}" FLACDEC_ATOMIC64_INLINE)
if(NOT FLACDEC_ATOMIC64_INLINE)
  set(CMAKE_REQUIRED_LIBRARIES atomic)
  check_cxx_source_compiles("${ATOMIC64_PROBE}" FLACDEC_ATOMIC64_IN_LIBATOMIC)
  if(NOT FLACDEC_ATOMIC64_IN_LIBATOMIC)
    message(FATAL_ERROR "std::atomic<uint64_t> links neither alone nor with libatomic")
  endif()
endif()
cmake_pop_check_state()

add_library(atomic64 INTERFACE)
if(NOT FLACDEC_ATOMIC64_INLINE)
  target_link_libraries(atomic64 INTERFACE atomic)
endif()
