// The application object on Win32: DPI awareness, common controls, the
// title, the main form, the message loop and the halt.
#include "framework/application.h"

#include <windows.h>
#include <commctrl.h>

#include <stdexcept>
#include <vector>

#include "framework/backend.h"
#include "framework/win32/win32_dialogs.h"
#include "framework/win32/win32_impl.h"
#include "framework/win32/win32_support.h"

namespace ui {

void detail::QuitLoop(int code) noexcept { PostQuitMessage(code); }

namespace {

// The program file's own path, in UTF-8.
std::string ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return win32::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

struct Application::Impl {
  std::vector<std::unique_ptr<Form>> forms;  // forms[0] is the main form
  Win32DialogService native_dialogs;
  DialogService* dialogs = nullptr;  // nullptr: native_dialogs

  // Destroys the forms, the last created first.
  void DestroyForms() {
    while (!forms.empty()) forms.pop_back();
  }
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  if (detail::CurrentApplication() != nullptr)
    throw std::logic_error("an application object exists already");
  win32::EnableDpiAwareness();
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES;  // buttons, labels and the query's field
  InitCommonControlsEx(&controls);

  // The title comes from the program file. A path given in argv[0] (by a
  // test) takes its place; the program itself passes none, as Windows hands
  // argv over in the ANSI code page, not in UTF-8.
  std::string program;
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) program = argv[0];
  if (program.empty()) program = ProgramPath();
  title_ = TitleFromProgramPath(program);

  detail::ResetRunState();
  detail::RegisterApplication(this);
}

Application::~Application() {
  impl_->DestroyForms();
  detail::RegisterApplication(nullptr);
  detail::ResetRunState();
}

void Application::AdoptForm(std::unique_ptr<Form> form) {
  if (impl_->forms.empty()) {
    form->impl_->is_main = true;
    win32::SetMainWindow(form->impl_->hwnd);
  }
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
    MSG message;
    for (;;) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        code = static_cast<int>(message.wParam);
        break;
      }
      if (got == -1) break;
      TranslateMessage(&message);
      DispatchMessageW(&message);  // every window procedure catches what its handlers throw
    }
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
  for (const auto& form : impl_->forms) ShowWindow(form->impl_->hwnd, SW_HIDE);
  if (state.looping) PostQuitMessage(code);
}

DialogService& Application::Dialogs() {
  return impl_->dialogs != nullptr ? *impl_->dialogs : impl_->native_dialogs;
}

void Application::SetDialogs(DialogService* service) { impl_->dialogs = service; }

}  // namespace ui
