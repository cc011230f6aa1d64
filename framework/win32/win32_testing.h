// Test hooks of the Win32 backend: the windows behind the framework's
// objects. Only tests use them.
#pragma once

#include <windows.h>

#include "framework/testing.h"

namespace ui::testing {

HWND Native(const Form& form);
HWND Native(const Button& button);
HWND Native(const Label& label);

// The form's own font (a plain window answers no WM_GETFONT): the one that
// every control without a font of its own uses.
HFONT NativeFont(const Form& form);

// While it lives, the backend's UTF-8 conversions mend broken text as they
// do on Windows XP, where the system does not replace it; afterwards the
// system's own replacement is used again where it has one.
class ScopedXpTextConversion {
 public:
  ScopedXpTextConversion();
  ~ScopedXpTextConversion();
  ScopedXpTextConversion(const ScopedXpTextConversion&) = delete;
  ScopedXpTextConversion& operator=(const ScopedXpTextConversion&) = delete;
};

}  // namespace ui::testing
