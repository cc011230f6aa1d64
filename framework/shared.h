// What the backend-free code of application.cpp and controls.cpp shares:
// the current application's toolkit and the rules that the forms and
// buttons apply when their native objects report an event.
// Backends never include this header; they see only backend.h and rules.h.
#pragma once

#include "framework/backend.h"
#include "framework/controls.h"

namespace ui::detail {

// The toolkit of the current application. Throws std::logic_error when no
// application object exists.
backend::NativeApplication& Toolkit();

// The activation rule: `form` has received the focus. When no box or query
// of the program is open, the application's record names another form, a
// dialog or none, and the program has not halted, the record is set to
// `form` first and then `on_activate` runs inside the handler boundary
// (Application::RunHandler).
// Does nothing without an application.
void FormActivated(Form& form, const Handler& on_activate) noexcept;

// Counts the program's boxes and queries while they are open (the error box
// included): the form activations that arrive meanwhile are dropped
// (FormActivated), and a backend that asks (backend::BoxOpen) ignores close
// requests for its windows.
class OpenBox {
 public:
  OpenBox() noexcept;
  ~OpenBox();
  OpenBox(const OpenBox&) = delete;
  OpenBox& operator=(const OpenBox&) = delete;
  static bool Any() noexcept;
};

// `form` goes away: a record that names it is cleared.
void FormDestroyed(const Form* form) noexcept;

// Tells the application to end with `code` once its message loop runs (or
// at once when it runs): the default close of the main form.
void RequestEnd(int code) noexcept;

// Runs `handler` inside the application's handler boundary
// (Application::RunHandler); without an application, an escaping exception
// is written to stderr and dropped.
void RunGuarded(const Handler& handler) noexcept;

}  // namespace ui::detail
