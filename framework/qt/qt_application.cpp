// The application object on QApplication: title, icon, fonts, the main form,
// the message loop and the halt.
#include "framework/application.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

#include <stdexcept>
#include <vector>

#include "framework/backend.h"
#include "framework/qt/qt_dialogs.h"
#include "framework/qt/qt_impl.h"
#include "framework/qt/qt_support.h"

namespace ui {

namespace {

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

void detail::QuitLoop(int code) noexcept { QCoreApplication::exit(code); }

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
  if (detail::CurrentApplication() != nullptr)
    throw std::logic_error("an application object exists already");
  impl_->qt = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // the main form's close ends the loop

  // The title comes from the path the program was started by (argv[0]);
  // without one, from the program file that Qt finds.
  std::string program;
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) program = argv[0];
  if (program.empty()) program = detail::FromQString(QCoreApplication::applicationFilePath());
  title_ = TitleFromProgramPath(program);

  // The application display name is left alone: on X11, Qt appends it to
  // every window title, which would change the form's and the boxes' captions.
  const QString icon_path = QStringLiteral(":/MAINICON");
  if (QFile::exists(icon_path)) QApplication::setWindowIcon(QIcon(icon_path));
  SubstituteFonts();

  detail::ResetRunState();
  detail::RegisterApplication(this);
}

Application::~Application() {
  impl_->DestroyForms();
  detail::RegisterApplication(nullptr);
  detail::ResetRunState();
  impl_->qt.reset();
}

void Application::AdoptForm(std::unique_ptr<Form> form) {
  if (impl_->forms.empty()) form->impl_->is_main = true;
  impl_->forms.push_back(std::move(form));
}

int Application::Run() {
  detail::RunState& state = detail::CurrentRunState();
  int code = 0;
  if (state.Running() && !impl_->forms.empty()) {
    impl_->forms.front()->Show();  // the first activation's handler may end the program already
  }
  if (state.Running() && !impl_->forms.empty()) {
    state.looping = true;
    code = QApplication::exec();
    state.looping = false;
  }
  code = state.ExitCode(code);
  // The end of the run: every form goes, the main form included.
  impl_->DestroyForms();
  active_record_ = nullptr;
  detail::ResetRunState();
  return code;
}

void Application::Halt(int code) {
  detail::RunState& state = detail::CurrentRunState();
  if (!state.MarkHalted(code)) return;
  // Hide, not close: no close query and no close event. The forms (and the
  // button whose click called this) are destroyed once the loop has ended.
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  if (state.looping) QCoreApplication::exit(code);
}

DialogService& Application::Dialogs() {
  return impl_->dialogs != nullptr ? *impl_->dialogs : impl_->qt_dialogs;
}

void Application::SetDialogs(DialogService* service) { impl_->dialogs = service; }

}  // namespace ui
