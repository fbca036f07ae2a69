// Whether this build runs under AddressSanitizer, whose shadow memory and
// own descriptors make address-space and descriptor limits meaningless.
#ifndef TESTS_FIXTURE_LIBRARY_SANITIZED_H
#define TESTS_FIXTURE_LIBRARY_SANITIZED_H

namespace test_fixtures {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace test_fixtures

#endif
