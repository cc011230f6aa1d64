// The one application object of a GUI test program, as a GoogleTest
// environment: made before the first test, as if started by the program path
// it is given, and destroyed after the last, before the run-time's own
// shutdown tears the window system's statics down. The GUI session
// (process.h) lives as long as the application.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "framework/application.h"
#include "tests/framework/support/process.h"

namespace ui::testing {

class ApplicationEnvironment : public ::testing::Environment {
 public:
  explicit ApplicationEnvironment(std::string program_path) : program_(std::move(program_path)) {}

  void SetUp() override {
    session_ = std::make_unique<GuiSession>();
    application_ = std::make_unique<ui::Application>(argc_, argv_);
  }
  void TearDown() override {
    application_.reset();
    session_.reset();
  }

  // The application, between SetUp and TearDown.
  ui::Application& TheApplication() { return *application_; }

 private:
  std::string program_;
  int argc_ = 1;
  char* argv_[2] = {program_.data(), nullptr};
  std::unique_ptr<GuiSession> session_;
  std::unique_ptr<ui::Application> application_;
};

}  // namespace ui::testing
