#include "tests/framework/support/scripted_dialog_service.h"

#include "framework/application.h"

namespace ui::testing {

void PrintTo(const ShownDialog& shown, std::ostream* out) {
  static const char* const kinds[] = {"information", "error", "query"};
  *out << kinds[static_cast<int>(shown.kind)] << " [" << shown.caption << "] \"" << shown.text << '"';
  if (shown.kind == ShownDialog::Kind::kQuery) *out << " starting with \"" << shown.value << '"';
}

void ScriptedDialogService::Record(ShownDialog shown) {
  shown_.push_back(shown);
  if (while_shown) while_shown(shown);
}

void ScriptedDialogService::Information(const std::string& text) {
  Record({ShownDialog::Kind::kInformation, "Information", text, {}});
}

void ScriptedDialogService::Error(const std::string& caption, const std::string& text) {
  Record({ShownDialog::Kind::kError, caption, text, {}});
}

bool ScriptedDialogService::Query(const std::string& caption, const std::string& prompt,
                                  std::string& value) {
  Record({ShownDialog::Kind::kQuery, caption, prompt, value});
  if (answers_.empty()) return false;
  std::optional<std::string> answer = std::move(answers_.front());
  answers_.pop_front();
  if (!answer) return false;
  value = std::move(*answer);
  return true;
}

ScopedDialogService::ScopedDialogService(DialogService& service) {
  Application::Instance().SetDialogs(&service);
}

ScopedDialogService::~ScopedDialogService() { Application::Instance().SetDialogs(nullptr); }

}  // namespace ui::testing
