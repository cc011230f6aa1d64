// Test hooks of the framework, the same on every backend. Only tests use
// them (library xbtf_framework_testing); the program never does. Every
// backend supplies them, beside the primitives of backend.h.
#pragma once

#include "framework/controls.h"

namespace ui::testing {

// Handles the window system's pending events (messages), the posted ones
// included, without waiting for new ones.
void ProcessEvents();

// Whether the form's window is shown (not hidden; a minimised window is
// shown).
bool IsShown(const Form& form);
// Whether the form's window is the application's active window.
bool IsActive(const Form& form);
// Whether the form's window is minimised.
bool IsMinimized(const Form& form);
// Minimises the form's window, as the minimise box does.
void Minimize(Form& form);
// Restores a minimised window and activates it, as a click on its task-bar
// button does.
void Restore(Form& form);

// Asks the program to quit with `code`, as another program or the system
// does from outside: on Win32 a WM_QUIT posted to this thread
// (PostQuitMessage), on Qt QCoreApplication::exit(). Every running message
// loop ends, an open box's or the query's included.
void PostQuit(int code);
// The session ends (log-off, shut-down) as the window system tells the
// program: on Win32 WM_QUERYENDSESSION and then WM_ENDSESSION sent to the
// main form's window; on Qt the QEvent::Quit that Qt's session manager sends
// the application when the session dies.
void EndSession();

// The form's client area on the screen.
Bounds ClientScreenBounds(const Form& form);
// The form's window on the screen, frame and title bar included.
Bounds OuterScreenBounds(const Form& form);
// The control on the screen (empty when it is gone).
Bounds ScreenBounds(const Button& button);
Bounds ScreenBounds(const Label& label);

}  // namespace ui::testing
