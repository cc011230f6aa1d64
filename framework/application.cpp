// The application object, the same on every backend: the one instance, the
// forms it owns, the run state of the message loop and the halt, the rule of
// the activation record (ActivationRecord, application.h; FormActivated
// below), the handler boundary (Application::RunHandler) with its error box
// and its line on standard error, and the title rule. The toolkit is reached
// through backend.h alone.
#include "framework/application.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/backend.h"
#include "framework/controls.h"
#include "framework/dialogs.h"
#include "framework/shared.h"

namespace ui {

namespace {

struct RunState {
  bool looping = false;  // inside Run()'s message loop
  bool halted = false;   // Halt() was called
  int halt_code = 0;
  bool end_requested = false;  // the main form was closed
  int end_code = 0;

  // Nothing has ended the program yet.
  bool Running() const noexcept { return !halted && !end_requested; }
  // The exit code of a run whose loop returned `loop_code`: the halt's code,
  // else the close's, else the loop's.
  int ExitCode(int loop_code) const noexcept { return halted ? halt_code : end_requested ? end_code : loop_code; }
};

Application* current_application = nullptr;
backend::NativeApplication* current_toolkit = nullptr;  // the current application's
RunState run_state;
int open_boxes = 0;  // the program's boxes and queries open now (detail::OpenBox)

const char kUnknownErrorMessage[] = "Unknown error";

// `text` on one line: every line break becomes a blank.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Writes one line to stderr: the error box's text and, for a system error,
// what it says with its cause, its category and its code. Never throws.
void ReportToStderr(const std::string& title, const std::string& box_text, const std::exception* error) noexcept {
  try {
    std::string line = title + ": " + OneLine(box_text);
    if (const auto* system = dynamic_cast<const std::system_error*>(error); system != nullptr) {
      line += " [" + OneLine(system->std::system_error::what()) + "; " + system->code().category().name() + " " +
              std::to_string(system->code().value()) + "]";
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  } catch (...) {
    std::fputs("error box: out of memory\n", stderr);
  }
}

// Shows `message` in the error box (and on stderr); a failure to show the
// box goes to stderr as well.
void ShowErrorBox(Application& app, const char* message, const std::exception* error) noexcept {
  if (run_state.halted) return;
  std::string text;
  try {
    text = ErrorBoxText(message);
  } catch (...) {
    std::fprintf(stderr, "%s: %s\n", app.Title().c_str(), message);
    return;
  }
  ReportToStderr(app.Title(), text, error);
  try {
    const detail::OpenBox open;
    // Ended without an answer, the box has nothing more to do: the quit
    // that ended it ends the message loop.
    (void)app.Dialogs().Error(app.Title(), text);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: error box failed (%s)\n", app.Title().c_str(), failure.what());
  } catch (...) {
    std::fprintf(stderr, "%s: error box failed\n", app.Title().c_str());
  }
}

}  // namespace

struct Application::Impl {
  std::unique_ptr<backend::NativeApplication> toolkit;
  std::vector<std::unique_ptr<Form>> forms;  // forms[0] is the main form
  DialogService* dialogs = nullptr;          // nullptr: the toolkit's own

  // Destroys the forms, the last created first.
  void DestroyForms() {
    while (!forms.empty()) forms.pop_back();
  }
};

namespace detail {

backend::NativeApplication& Toolkit() {
  if (current_toolkit == nullptr) throw std::logic_error("no application object");
  return *current_toolkit;
}

void RequestEnd(int code) noexcept {
  if (run_state.end_requested || run_state.halted) return;
  run_state.end_requested = true;
  run_state.end_code = code;
  if (run_state.looping && current_toolkit != nullptr) current_toolkit->QuitLoop(code);
}

OpenBox::OpenBox() noexcept { ++open_boxes; }
OpenBox::~OpenBox() { --open_boxes; }
bool OpenBox::Any() noexcept { return open_boxes > 0; }

void FormActivated(Form& form, const Handler& on_activate) noexcept {
  Application* app = current_application;
  if (app == nullptr || run_state.halted) return;
  // While one of the program's boxes or the query is open or closing, the
  // window system hands the focus back to the form (on Win32 before the box
  // has returned, on Qt also from activations queued earlier): that is no
  // activation. This is the one place where such activations are dropped;
  // the backends report every one.
  if (OpenBox::Any()) return;
  if (app->ActiveFormRecord() == &form) return;
  // The record names the form before the handler runs, so that a box shown
  // by the handler hands the record back to this form when it closes.
  app->SetActiveFormRecord(&form);
  const Handler handler = on_activate;  // a copy: the handler may replace it
  if (handler) app->RunHandler(handler);
}

void FormDestroyed(const Form* form) noexcept {
  if (current_application != nullptr && current_application->ActiveFormRecord() == form)
    current_application->SetActiveFormRecord(nullptr);
}

void RunGuarded(const Handler& handler) noexcept {
  if (current_application != nullptr) {
    current_application->RunHandler(handler);
    return;
  }
  try {
    if (handler) handler();
  } catch (const std::exception& error) {
    ReportToStderr("error", error.what(), &error);
  } catch (...) {
    ReportToStderr("error", kUnknownErrorMessage, nullptr);
  }
}

}  // namespace detail

bool backend::BoxOpen() noexcept { return detail::OpenBox::Any(); }

Application::Application(int& argc, char** argv) {
  if (current_application != nullptr) throw std::logic_error("an application object exists already");
  auto impl = std::make_unique<Impl>();
  impl->toolkit = backend::Start(argc, argv);
  impl_ = std::move(impl);

  // The title comes from the path the program was started by (argv[0]);
  // without one, from the program file's own path. The Windows program
  // passes none: Windows hands argv over in the ANSI code page, not in UTF-8.
  std::string program;
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) program = argv[0];
  if (program.empty()) program = backend::ProgramPath();
  title_ = TitleFromProgramPath(program);

  run_state = RunState{};
  current_application = this;
  current_toolkit = impl_->toolkit.get();
}

Application::~Application() {
  impl_->DestroyForms();
  current_application = nullptr;
  current_toolkit = nullptr;
  run_state = RunState{};
  impl_->toolkit.reset();
}

void Application::AdoptForm(std::unique_ptr<Form> form) {
  if (impl_->forms.empty()) detail::NativeAccess::MakeMain(*form);
  impl_->forms.push_back(std::move(form));
}

int Application::Run() {
  int code = 0;
  if (run_state.Running() && !impl_->forms.empty()) {
    impl_->forms.front()->Show();  // the first activation's handler may end the program already
  }
  if (run_state.Running() && !impl_->forms.empty()) {
    run_state.looping = true;
    code = impl_->toolkit->RunLoop();  // every native window catches what its handlers throw
    run_state.looping = false;
  }
  code = run_state.ExitCode(code);
  // The end of the run: every form goes, the main form included.
  impl_->DestroyForms();
  record_ = ActivationRecord{};
  run_state = RunState{};
  return code;
}

void Application::Halt(int code) {
  if (run_state.halted) return;
  run_state.halted = true;
  run_state.halt_code = code;
  // Hide, not close: no close query and no close event. The forms (and the
  // button whose click called this) are destroyed once the loop has ended.
  for (const auto& form : impl_->forms) detail::NativeAccess::Hide(*form);
  if (run_state.looping) impl_->toolkit->QuitLoop(code);
}

DialogService& Application::Dialogs() {
  return impl_->dialogs != nullptr ? *impl_->dialogs : impl_->toolkit->Dialogs();
}

void Application::SetDialogs(DialogService* service) { impl_->dialogs = service; }

Application& Application::Instance() {
  if (current_application == nullptr) throw std::logic_error("no application object");
  return *current_application;
}

void Application::RunHandler(const Handler& handler) noexcept {
  if (!handler || run_state.halted) return;
  try {
    handler();
  } catch (const NoAnswer&) {  // NOLINT(bugprone-empty-catch): ends the handler, by design
    // A box or the query ended without the player's answer: the handler
    // stops there, quietly; the quit that ended the box ends the loop.
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowErrorBox(*this, kUnknownErrorMessage, nullptr);
  }
}

void Application::ShowException(const std::exception& error) noexcept { ShowErrorBox(*this, error.what(), &error); }

int ReportStartFailure(const std::exception& error, const char* program) noexcept {
  if (current_application != nullptr) {
    current_application->ShowException(error);
    return 1;
  }
  try {
    std::string path = program != nullptr ? program : "";
    if (path.empty()) path = backend::ProgramPath();
    std::string title = TitleFromProgramPath(path);
    if (title.empty()) title = "error";
    ReportToStderr(title, ErrorBoxText(error.what()), &error);
  } catch (...) {
    ReportToStderr("error", error.what(), &error);
  }
  return 1;
}

std::string TitleFromProgramPath(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  name = name.substr(0, name.find('.'));
  if (name.empty()) return name;

  // The letters by the platform's own case rules where the name is UTF-8;
  // otherwise the ASCII letters after the first byte, the other bytes as
  // they are.
  if (std::optional<std::string> lowered = backend::LowerCaseAfterFirst(name)) return *lowered;
  for (std::size_t i = 1; i < name.size(); ++i)
    if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
  return name;
}

}  // namespace ui
