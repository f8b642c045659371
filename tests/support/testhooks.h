#pragma once

// Whether the programs under test were built with their test switches (CMake option
// KORVATH_TEST_HOOKS, which scripts/test turns on). Tests that answer or record the programs'
// dialogs skip without them.

#include <gtest/gtest.h>

namespace testing_support {

inline constexpr bool kTestHooksBuiltIn = KORVATH_TEST_HOOKS_BUILT_IN;

} // namespace testing_support

// In a test body or SetUp: skips the test in a build without the test switches.
#define KORVATH_SKIP_WITHOUT_TEST_HOOKS() \
    do { \
        if (!::testing_support::kTestHooksBuiltIn) \
            GTEST_SKIP() << "the programs were built without their test switches; configure " \
                            "with -DKORVATH_TEST_HOOKS=ON (scripts/test does)"; \
    } while (false)
