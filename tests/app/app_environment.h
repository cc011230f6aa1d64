// One application object for a test executable, named as the program is, and
// a fresh main window and patch state for every test.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "app/form1.h"
#include "framework/application.h"
#include "patch/state.h"

namespace app_testing {

// The application object, created once before the first test.
ui::Application& TestApplication();

// The title of the error boxes: from the program path that the tests are
// started as.
inline constexpr const char* kErrorBoxTitle = "xbtf-patch";

// Puts the program's patch state back to how it is at start-up.
void ResetProgramState();

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<TForm1> form;
};

}  // namespace app_testing
