/*
 * Hands gtest the application environment during static initialisation, before any test can run;
 * gtest owns it from then on.
 */
#include "tests/framework/framework_environment.h"

#include <gtest/gtest.h>

#include "tests/framework/support/application_environment.h"

namespace framework_testing {
namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ui::testing::ApplicationEnvironment(kProgramPath));

}  // namespace
}  // namespace framework_testing
