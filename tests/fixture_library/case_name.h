// Names for the cases of parameterised tests, made from each case's own
// description so that a failure names the case it came from.
#ifndef TESTS_SUPPORT_CASE_NAME_H
#define TESTS_SUPPORT_CASE_NAME_H

#include <ctype.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace test_fixtures {

// A test name from a description: letters and digits stay, every other
// character becomes '_' (test names allow nothing else).
inline std::string case_name(const std::string &description)
{
    std::string name = description;
    for (char &ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

namespace detail {
template <typename Case>
auto description_of(const Case &c, int) -> decltype(std::string(c.what))
{
    return c.what;
}
template <typename Case>
auto description_of(const Case &c, long) -> decltype(std::string(c.name))
{
    return c.name;
}
}  // namespace detail

// How GoogleTest prints a case (a parameter, a value in a failed
// expectation): by its `what`, or its `name`. GoogleTest's own catch-all
// PrintTo would make a second catch-all ambiguous, so this is the stream
// operator it prints with; a test file lets its cases use it with `using
// test_fixtures::operator<<;` in their namespace.
template <typename Case>
auto operator<<(std::ostream &os, const Case &c) -> decltype(detail::description_of(c, 0), os)
{
    return os << detail::description_of(c, 0);
}

// The last argument of INSTANTIATE_TEST_SUITE_P: names each case after its
// `what`, or after its `name` where it has no `what`.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case> &info) const
    {
        return case_name(detail::description_of(info.param, 0));
    }
};

}  // namespace test_fixtures

#endif
