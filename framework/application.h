// The application object: initialises the window system, creates the main
// form, runs the message loop, shows errors that leave a handler, and halts
// the program.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "framework/controls.h"
#include "framework/dialogs.h"

namespace ui {

// The activation record: which of the program's windows last took the
// focus. The rule that reads and sets it is detail::FormActivated
// (application.cpp): a form's OnActivate runs when the focus enters the form
// while the record names another form or none. An information box or the
// query names itself in it while it is open (dialogs.cpp).
struct ActivationRecord {
  enum class Holder { kNone, kForm, kDialog };
  Holder holder = Holder::kNone;
  Form* form = nullptr;  // the form when `holder` is kForm, else nullptr
  bool operator==(const ActivationRecord&) const = default;
};

class Application {
 public:
  // Initialises the framework. The title is the program file's name without
  // its folder, cut before its first full stop, every letter after the first
  // in lower case, of the path in argv[0], or without one (the Windows
  // program passes none: its argv is not UTF-8) of the program file's own
  // path. Sets the application icon to the MAINICON resource.
  // Throws std::logic_error when an application object exists already.
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application& Instance();

  const std::string& Title() const noexcept { return title_; }

  // Creates the main form (the first form created becomes the main window).
  template <class F>
  F& CreateForm() {
    auto form = std::make_unique<F>();
    F& ref = *form;
    AdoptForm(std::move(form));
    return ref;
  }

  // Shows the main form and runs the message loop until the program ends;
  // returns the exit code.
  int Run();
  // Ends the program with `code`: hides every form (no close query, no close
  // event), makes the message loop return once control is back in it, and
  // lets no handler run from now on. The handler that called it goes on to
  // its end; the forms are destroyed when Run() returns.
  void Halt(int code);

  // The boxes and the query go through this service; tests replace it.
  DialogService& Dialogs();
  void SetDialogs(DialogService* service);  // nullptr: the window system's own dialogs

  // The handler boundary: every click and activation handler runs through
  // this, so that no exception leaves a handler into the window system.
  // Runs `handler` (nothing after Halt()); an exception that leaves it is
  // shown in the error box and goes no further. Its text also goes to
  // standard error as one line, for a std::system_error with the error's
  // cause, category and code. NoAnswer (dialogs.h) ends the handler quietly:
  // no box, no line.
  void RunHandler(const Handler& handler) noexcept;
  // The error box for an exception: the title as caption, ErrorBoxText().
  void ShowException(const std::exception& error) noexcept;

  // The activation record (above).
  const ActivationRecord& Record() const noexcept { return record_; }
  void SetRecord(const ActivationRecord& record) noexcept { record_ = record; }
  // The form the record names; nullptr when it names none or a dialog.
  Form* ActiveFormRecord() const noexcept { return record_.form; }
  // Names `form` in the record (nullptr: none).
  void SetActiveFormRecord(Form* form) noexcept {
    record_ = {form != nullptr ? ActivationRecord::Holder::kForm : ActivationRecord::Holder::kNone, form};
  }

 private:
  void AdoptForm(std::unique_ptr<Form> form);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string title_;
  ActivationRecord record_;
};

// The title the application derives from its program file's path.
std::string TitleFromProgramPath(const std::string& path);

// For main(), when the program cannot start (the application object or its
// main form could not be made): says why. With an application object: the
// error box, its text also on standard error as one line, as RunHandler
// shows an error. Without one: only that line, titled by the title rule
// from `program` (argv[0]; null or empty: the program file's own path).
// Returns the exit code for a failed start: 1.
int ReportStartFailure(const std::exception& error, const char* program) noexcept;

}  // namespace ui
