#include "tests/app/app_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/form1.h"
#include "framework/application.h"
#include "tests/framework/support/process.h"

namespace app_testing {
namespace {

// Creates the application before the first test and destroys it after the
// last, before the run-time's own shutdown tears the window system's
// statics down.
class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    session_ = std::make_unique<ui::testing::GuiSession>();
    application = std::make_unique<ui::Application>(argc_, argv_);
  }
  void TearDown() override {
    application.reset();
    session_.reset();
  }

  std::unique_ptr<ui::Application> application;

 private:
  int argc_ = 1;
  std::string program_ = "/usr/local/bin/xbtf-patch";
  char* argv_[2] = {program_.data(), nullptr};
  std::unique_ptr<ui::testing::GuiSession> session_;
};

AppEnvironment* const environment =
    static_cast<AppEnvironment*>(::testing::AddGlobalTestEnvironment(new AppEnvironment));

}  // namespace

ui::Application& TestApplication() { return *environment->application; }

void FormTest::SetUp() {
  TestApplication().SetActiveFormRecord(nullptr);
  program_state.emplace();
  form = std::make_unique<TForm1>();
}

void FormTest::TearDown() {
  form.reset();
  program_state.reset();
  TestApplication().SetDialogs(nullptr);
  TestApplication().SetActiveFormRecord(nullptr);
}

}  // namespace app_testing
