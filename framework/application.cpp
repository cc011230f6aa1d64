// The backend-free part of the application object: the one instance, the
// run state, the activation record's rules, the handler boundary with its
// error box and its line on standard error, and the title rule.
#include "framework/application.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "framework/backend.h"
#include "framework/utf8.h"

namespace ui {

namespace {

Application* current_application = nullptr;
detail::RunState run_state;

const char kUnknownErrorMessage[] = "Unknown error";

// `text` on one line: every line break becomes a blank.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Writes one line to stderr: the error box's text and, for a system error,
// what it says with its cause, its category and its code. Never throws.
void ReportToStderr(const std::string& title, const std::string& box_text,
                    const std::exception* error) noexcept {
  try {
    std::string line = title + ": " + OneLine(box_text);
    if (const auto* system = dynamic_cast<const std::system_error*>(error); system != nullptr) {
      line += " [" + OneLine(system->std::system_error::what()) + "; " +
              system->code().category().name() + " " + std::to_string(system->code().value()) + "]";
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
    app.Dialogs().Error(app.Title(), text);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: error box failed (%s)\n", app.Title().c_str(), failure.what());
  } catch (...) {
    std::fprintf(stderr, "%s: error box failed\n", app.Title().c_str());
  }
}

}  // namespace

namespace detail {

Application* CurrentApplication() noexcept { return current_application; }

void RegisterApplication(Application* app) {
  if (app != nullptr && current_application != nullptr)
    throw std::logic_error("an application object exists already");
  current_application = app;
}

RunState& CurrentRunState() noexcept { return run_state; }

void ResetRunState() noexcept { run_state = RunState{}; }

bool Halted() noexcept { return run_state.halted; }

void RequestEnd(int code) noexcept {
  if (run_state.end_requested || run_state.halted) return;
  run_state.end_requested = true;
  run_state.end_code = code;
  if (run_state.looping) QuitLoop(code);
}

void FormActivated(Form& form, const Handler& on_activate) noexcept {
  Application* app = current_application;
  if (app == nullptr || run_state.halted || app->ActiveFormRecord() == &form) return;
  // The record names the form before the handler runs, so that a box shown
  // by the handler hands the record back to this form when it closes.
  app->SetActiveFormRecord(&form);
  Handler handler = on_activate;  // a copy: the handler may replace it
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

int CentredOrigin(int screen_extent, int outer_extent) {
  const int origin = (screen_extent - outer_extent) / 2;  // '/' truncates toward zero
  return origin < 0 ? 0 : origin;
}

}  // namespace detail

Application& Application::Instance() {
  if (current_application == nullptr) throw std::logic_error("no application object");
  return *current_application;
}

void Application::RunHandler(const Handler& handler) noexcept {
  if (!handler || run_state.halted) return;
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowErrorBox(*this, kUnknownErrorMessage, nullptr);
  }
}

void Application::ShowException(const std::exception& error) noexcept {
  ShowErrorBox(*this, error.what(), &error);
}

std::string TitleFromProgramPath(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  name = name.substr(0, name.find('.'));
  if (name.empty()) return name;

  std::optional<std::vector<char32_t>> text = utf8::Decode(name);
  if (!text) {
    // Not UTF-8: lower-case the ASCII letters after the first byte.
    for (std::size_t i = 1; i < name.size(); ++i)
      if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
    return name;
  }
  for (std::size_t i = 1; i < text->size(); ++i) (*text)[i] = utf8::ToLower((*text)[i]);
  return utf8::Encode(*text);
}

}  // namespace ui
