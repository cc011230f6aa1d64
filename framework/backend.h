// What every backend of the framework shares, free of any toolkit: the
// current application, the run state of the message loop, the activation
// record's rules, the handler boundary and the window geometry rules. Only
// framework code includes this header.
#pragma once

#include <exception>

#include "framework/controls.h"

namespace ui {
class Application;
}

namespace ui::detail {

// The application object, or nullptr when none exists.
Application* CurrentApplication() noexcept;
// Registers `app` as the one application object (nullptr: none). Throws
// std::logic_error when one is registered already.
void RegisterApplication(Application* app);

// How the current run of the message loop is to end. Reset by
// ResetRunState() when an application is created and when Run() returns.
struct RunState {
  bool looping = false;        // inside Run()'s message loop
  bool halted = false;         // Halt() was called
  int halt_code = 0;
  bool end_requested = false;  // the main form was closed
  int end_code = 0;

  // Nothing has ended the program yet.
  bool Running() const noexcept { return !halted && !end_requested; }
  // The exit code of a run whose loop returned `loop_code`: the halt's code,
  // else the close's, else the loop's.
  int ExitCode(int loop_code) const noexcept {
    return halted ? halt_code : end_requested ? end_code : loop_code;
  }
  // Marks the halt with `code`; false, and nothing changed, when the
  // program was halted already.
  bool MarkHalted(int code) noexcept {
    if (halted) return false;
    halted = true;
    halt_code = code;
    return true;
  }
};
RunState& CurrentRunState() noexcept;
void ResetRunState() noexcept;

// True once Halt() has been called: no further handler runs.
bool Halted() noexcept;

// Tells the application to end with `code` once its message loop runs (or
// at once when it runs): the default close of the main form. Calls the
// backend's QuitLoop() when the loop runs.
void RequestEnd(int code) noexcept;

// Implemented by each backend: makes the running message loop return `code`.
void QuitLoop(int code) noexcept;

// The activation contract: `form` has received the focus. When the
// application's record names another form or none (and the program has not
// halted), the record is set to `form` first and then `on_activate` runs
// inside the handler boundary. Does nothing without an application.
void FormActivated(Form& form, const Handler& on_activate) noexcept;

// `form` goes away: a record that names it is cleared.
void FormDestroyed(const Form* form) noexcept;

// Runs `handler` inside the application's handler boundary; without an
// application, an escaping exception is written to stderr and dropped.
void RunGuarded(const Handler& handler) noexcept;

// The origin of an outer extent centred in a screen extent: the half of the
// difference truncated toward zero, raised to 0 when negative.
int CentredOrigin(int screen_extent, int outer_extent);

}  // namespace ui::detail
