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
  // Ends the program at once with `code`: no close query, no close event.
  void Halt(int code);

  // The boxes and the query go through this service; tests replace it.
  DialogService& Dialogs();
  void SetDialogs(DialogService* service);  // nullptr: the window system's own dialogs

  // The handler boundary: runs `handler`; an exception that leaves it is
  // shown in the error box and goes no further. Its text also goes to
  // standard error as one line, for a std::system_error with the error's
  // cause, category and code.
  void RunHandler(const Handler& handler) noexcept;
  // The error box for an exception: the title as caption, ErrorBoxText().
  void ShowException(const std::exception& error) noexcept;

  // The record of the form that last held the focus (activation contract).
  Form* ActiveFormRecord() const noexcept { return active_record_; }
  void SetActiveFormRecord(Form* form) noexcept { active_record_ = form; }

 private:
  void AdoptForm(std::unique_ptr<Form> form);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string title_;
  Form* active_record_ = nullptr;
};

// The title the application derives from its program file's path.
std::string TitleFromProgramPath(const std::string& path);

}  // namespace ui
