// One application object for a test executable, named as the program is, and
// a fresh main window and patch state for every test.
#pragma once

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/form1.h"
#include "framework/application.h"
#include "patch/state.h"
#include "tests/patch/support/scoped_state.h"

namespace app_testing {

// The application object, created once before the first test.
ui::Application& TestApplication();

// The title of the error boxes: from the program path that the tests are
// started as.
inline constexpr const char* kErrorBoxTitle = "xbtf-patch";

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The program's patch state as at start-up for the test, and as it was
  // before it afterwards.
  std::optional<patch::testing::ScopedPatchState> program_state;
  std::unique_ptr<TForm1> form;
};

}  // namespace app_testing
