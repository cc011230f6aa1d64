/*
 * Answers dialogs from a script instead of showing them. Every call goes through Record(), which
 * stores the entry, runs the while_shown hook and decides whether the dialog ends without an
 * answer. Queries then take the next scripted answer from the front of the queue.
 * ScopedDialogService installs such a service in the application and sets the null service when
 * the scope ends.
 */
#include "tests/framework/support/scripted_dialog_service.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "framework/application.h"
#include "framework/dialogs.h"

namespace ui::testing {

void PrintTo(const ShownDialog& shown, std::ostream* out) {
  static const char* const kinds[] = {"information", "error", "query"};
  *out << kinds[static_cast<int>(shown.kind)] << " [" << shown.caption << "] \"" << shown.text << '"';
  if (shown.kind == ShownDialog::Kind::kQuery) *out << " starting with \"" << shown.value << '"';
}

bool ScriptedDialogService::Record(const ShownDialog& shown) {
  shown_.push_back(shown);
  if (while_shown) while_shown(shown);
  // The newest entry has the index size() - 1: with EndWithoutAnswerAt(2), the third dialog gives
  // 3 - 1 = 2 and returns false.
  return !no_answer_at_ || *no_answer_at_ != shown_.size() - 1;
}

DialogAnswer ScriptedDialogService::Information(const std::string& text) {
  return Record({ShownDialog::Kind::kInformation, "Information", text, {}}) ? DialogAnswer::kOk : DialogAnswer::kNone;
}

DialogAnswer ScriptedDialogService::Error(const std::string& caption, const std::string& text) {
  return Record({ShownDialog::Kind::kError, caption, text, {}}) ? DialogAnswer::kOk : DialogAnswer::kNone;
}

DialogAnswer ScriptedDialogService::Query(const std::string& caption, const std::string& prompt, std::string& value) {
  // A query that ends this way leaves the scripted answers untouched for the next one.
  if (!Record({ShownDialog::Kind::kQuery, caption, prompt, value})) return DialogAnswer::kNone;
  if (answers_.empty()) return DialogAnswer::kCancel;
  std::optional<std::string> answer = std::move(answers_.front());
  answers_.pop_front();
  if (!answer) return DialogAnswer::kCancel;
  // The caller's value changes only on OK; on the other paths it keeps its starting text.
  value = std::move(*answer);
  return DialogAnswer::kOk;
}

ScopedDialogService::ScopedDialogService(DialogService& service) { Application::Instance().SetDialogs(&service); }

ScopedDialogService::~ScopedDialogService() { Application::Instance().SetDialogs(nullptr); }

}  // namespace ui::testing
