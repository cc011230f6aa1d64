#include "tests/framework/framework_environment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace framework_testing {
namespace {

class FrameworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // by hand as under ctest
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
      char folder[] = "/tmp/framework-tests-XXXXXX";  // mkdtemp makes it 0700
      if (mkdtemp(folder) != nullptr) {
        runtime_dir_ = folder;
        setenv("XDG_RUNTIME_DIR", folder, 1);
      }
    }
    application_ = std::make_unique<ui::Application>(argc_, argv_);
  }
  void TearDown() override {
    application_.reset();
    if (!runtime_dir_.empty()) rmdir(runtime_dir_.c_str());
  }

 private:
  int argc_ = 1;
  std::string program_ = kProgramPath;
  char* argv_[2] = {program_.data(), nullptr};
  std::string runtime_dir_;
  std::unique_ptr<ui::Application> application_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

}  // namespace
}  // namespace framework_testing
