// The application object on QApplication: title, icon, fonts, the main form,
// the message loop, the handler boundary and the halt.
#include "framework/application.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QStringDecoder>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "framework/form_impl.h"
#include "framework/qt_dialogs.h"
#include "framework/qt_support.h"

namespace ui {

namespace {

Application* current_application = nullptr;

// How the current run of the message loop is to end.
struct RunState {
  bool looping = false;        // inside Run()'s exec()
  bool halted = false;         // Halt() was called
  int halt_code = 0;
  bool end_requested = false;  // the main form was closed
  int end_code = 0;
};
RunState run_state;

const char kUnknownErrorMessage[] = "Unknown error";

// Shows `message` in the error box; a failure to show it goes to stderr.
void ShowErrorBox(Application& app, const char* message) noexcept {
  if (run_state.halted) return;
  try {
    app.Dialogs().Error(app.Title(), ErrorBoxText(message));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: error box failed (%s): %s\n", app.Title().c_str(), error.what(), message);
  } catch (...) {
    std::fprintf(stderr, "%s: error box failed: %s\n", app.Title().c_str(), message);
  }
}

// "MS Sans Serif" is not found on this system: a similar sans-serif face
// stands in for it.
void SubstituteFonts() {
  const QString wanted = QStringLiteral("MS Sans Serif");
  const QStringList families = QFontDatabase::families();
  if (families.contains(wanted, Qt::CaseInsensitive)) return;
  if (families.contains(QStringLiteral("Liberation Sans"), Qt::CaseInsensitive))
    QFont::insertSubstitution(wanted, QStringLiteral("Liberation Sans"));
  else
    QFont::insertSubstitution(wanted, QStringLiteral("DejaVu Sans"));
}

}  // namespace

namespace detail {

Application* CurrentApplication() noexcept { return current_application; }

void RunGuarded(const Handler& handler) noexcept {
  if (current_application != nullptr) {
    current_application->RunHandler(handler);
    return;
  }
  try {
    if (handler) handler();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "%s\n", kUnknownErrorMessage);
  }
}

void RequestEnd(int code) noexcept {
  if (run_state.end_requested || run_state.halted) return;
  run_state.end_requested = true;
  run_state.end_code = code;
  if (run_state.looping) QCoreApplication::exit(code);
}

bool Halted() noexcept { return run_state.halted; }

}  // namespace detail

struct Application::Impl {
  std::unique_ptr<QApplication> qt;
  std::vector<std::unique_ptr<Form>> forms;  // forms[0] is the main form
  QtDialogService qt_dialogs;
  DialogService* dialogs = nullptr;  // nullptr: qt_dialogs

  // Destroys the forms, the last created first.
  void DestroyForms() {
    while (!forms.empty()) forms.pop_back();
  }
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  if (current_application != nullptr) throw std::logic_error("an application object exists already");
  impl_->qt = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // the main form's close ends the loop

  // The title comes from the path the program was started by (argv[0]);
  // without one, from the program file that Qt finds. On Windows argv is in
  // the ANSI code page, not UTF-8: there the program file's path is used.
  std::string program;
#ifndef Q_OS_WIN
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) program = argv[0];
#endif
  if (program.empty()) program = detail::FromQString(QCoreApplication::applicationFilePath());
  title_ = TitleFromProgramPath(program);

  // The application display name is left alone: on X11, Qt appends it to
  // every window title, which would change the form's and the boxes' captions.
  const QString icon_path = QStringLiteral(":/MAINICON");
  if (QFile::exists(icon_path)) QApplication::setWindowIcon(QIcon(icon_path));
  SubstituteFonts();

  run_state = RunState{};
  current_application = this;
}

Application::~Application() {
  impl_->DestroyForms();
  current_application = nullptr;
  run_state = RunState{};
  impl_->qt.reset();
}

Application& Application::Instance() {
  if (current_application == nullptr) throw std::logic_error("no application object");
  return *current_application;
}

void Application::AdoptForm(std::unique_ptr<Form> form) {
  if (impl_->forms.empty()) form->impl_->is_main = true;
  impl_->forms.push_back(std::move(form));
}

int Application::Run() {
  int code = 0;
  if (!run_state.halted && !run_state.end_requested && !impl_->forms.empty()) {
    impl_->forms.front()->Show();
    run_state.looping = true;
    code = QApplication::exec();
    run_state.looping = false;
  }
  if (run_state.halted)
    code = run_state.halt_code;
  else if (run_state.end_requested)
    code = run_state.end_code;
  // The end of the run: every form goes, the main form included.
  impl_->DestroyForms();
  active_record_ = nullptr;
  run_state = RunState{};
  return code;
}

void Application::Halt(int code) {
  if (run_state.halted) return;
  run_state.halted = true;
  run_state.halt_code = code;
  // Hide, not close: no close query and no close event. The forms (and the
  // button whose click called this) are destroyed once the loop has ended.
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  if (run_state.looping) QCoreApplication::exit(code);
}

DialogService& Application::Dialogs() {
  return impl_->dialogs != nullptr ? *impl_->dialogs : impl_->qt_dialogs;
}

void Application::SetDialogs(DialogService* service) { impl_->dialogs = service; }

void Application::RunHandler(const Handler& handler) noexcept {
  if (!handler || run_state.halted) return;
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowErrorBox(*this, kUnknownErrorMessage);
  }
}

void Application::ShowException(const std::exception& error) noexcept {
  ShowErrorBox(*this, error.what());
}

std::string TitleFromProgramPath(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  name = name.substr(0, name.find('.'));
  if (name.empty()) return name;

  QStringDecoder decode(QStringDecoder::Utf8);
  const QString text = decode(QByteArray::fromStdString(name));
  if (decode.hasError()) {
    // Not UTF-8: lower-case the ASCII letters after the first byte.
    for (std::size_t i = 1; i < name.size(); ++i)
      if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
    return name;
  }
  const qsizetype first = (text.size() > 1 && text.at(0).isHighSurrogate()) ? 2 : 1;
  return detail::FromQString(text.left(first) + text.mid(first).toLower());
}

}  // namespace ui
