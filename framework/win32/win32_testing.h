// Test hooks of the Win32 backend: the windows behind the framework's
// objects. Only tests use them.
#pragma once

#include <windows.h>

#include "framework/testing.h"

namespace ui::testing {

HWND Native(const Form& form);
HWND Native(const Button& button);
HWND Native(const Label& label);

}  // namespace ui::testing
