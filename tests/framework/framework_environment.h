// The one application object of the framework tests, created before the
// first test and destroyed after the last.
#pragma once

#include "framework/application.h"

namespace framework_testing {

// The program path the test application is started by, and its title. On
// Windows the title comes from the program file itself, framework_tests.exe.
inline constexpr const char* kProgramPath = "/opt/games/XBTF-Patch.test.exe";
#ifdef _WIN32
inline constexpr const char* kTitle = "framework_tests";
#else
inline constexpr const char* kTitle = "Xbtf-patch";
#endif

}  // namespace framework_testing
