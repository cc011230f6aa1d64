// The one application object of the framework tests, created before the
// first test and destroyed after the last.
#pragma once

#include "framework/application.h"

namespace framework_testing {

// The program path the test application is started by, and its title.
inline constexpr const char* kProgramPath = "/opt/games/XBTF-Patch.test.exe";
inline constexpr const char* kTitle = "Xbtf-patch";

}  // namespace framework_testing
