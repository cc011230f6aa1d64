/*
 * Registers one application environment with GoogleTest while statics are initialized, and gives
 * each test a patch state before its form, removing the two in reverse order.
 */
#include "tests/app/app_environment.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/form1.h"
#include "framework/application.h"
#include "tests/framework/support/application_environment.h"

namespace app_testing {
namespace {

ui::testing::ApplicationEnvironment* const environment = static_cast<ui::testing::ApplicationEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new ui::testing::ApplicationEnvironment("/usr/local/bin/xbtf-patch")));

}  // namespace

ui::Application& TestApplication() { return environment->TheApplication(); }

void FormTest::SetUp() {
  TestApplication().SetActiveFormRecord(nullptr);
  program_state.emplace();
  form = std::make_unique<TForm1>();
}

void FormTest::TearDown() {
  form.reset();
  program_state.reset();
  // A dialog service that is a fixture member dies after TearDown, so the application must let go
  // of it here.
  TestApplication().SetDialogs(nullptr);
  TestApplication().SetActiveFormRecord(nullptr);
}

}  // namespace app_testing
