#include "tests/framework/framework_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/application.h"
#include "tests/framework/support/process.h"

namespace framework_testing {
namespace {

class FrameworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    session_ = std::make_unique<ui::testing::GuiSession>();
    application_ = std::make_unique<ui::Application>(argc_, argv_);
  }
  void TearDown() override {
    application_.reset();
    session_.reset();
  }

 private:
  int argc_ = 1;
  std::string program_ = kProgramPath;
  char* argv_[2] = {program_.data(), nullptr};
  std::unique_ptr<ui::testing::GuiSession> session_;
  std::unique_ptr<ui::Application> application_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

}  // namespace
}  // namespace framework_testing
