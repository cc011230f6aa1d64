// A ui::DialogService for tests: records every box and query in the order
// shown (kind, caption or title, text) and answers the queries from a
// script: the typed text with OK, or Cancel; any one of them can be made to
// end without the player's answer.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/dialogs.h"

namespace ui::testing {

// One box or query as it was shown.
struct ShownDialog {
  enum class Kind { kInformation, kError, kQuery };
  Kind kind = Kind::kInformation;
  std::string caption;  // "Information", the error box's caption, or the query's caption
  std::string text;     // the box's text, or the query's prompt
  std::string value;    // a query's starting value (empty for boxes)
  bool operator==(const ShownDialog&) const = default;
};

void PrintTo(const ShownDialog& shown, std::ostream* out);

class ScriptedDialogService : public DialogService {
 public:
  // The next query is answered with `typed` and OK.
  void AnswerQuery(std::string typed) { answers_.emplace_back(std::move(typed)); }
  // The next query is answered with Cancel. (A query without a scripted
  // answer is cancelled, too.)
  void CancelQuery() { answers_.emplace_back(std::nullopt); }

  // Everything shown, in order.
  const std::vector<ShownDialog>& Shown() const { return shown_; }
  // The box or query shown as number `index` (0: the first, counted in
  // Shown()) ends without the player's answer (DialogAnswer::kNone).
  void EndWithoutAnswerAt(std::size_t index) { no_answer_at_ = index; }

  // Forgets what was shown, the unused answers and the end without answer.
  void Clear() {
    shown_.clear();
    answers_.clear();
    no_answer_at_.reset();
  }

  // Runs while each box or query is "open", after it has been recorded.
  std::function<void(const ShownDialog&)> while_shown;

  DialogAnswer Information(const std::string& text) override;
  DialogAnswer Error(const std::string& caption, const std::string& text) override;
  DialogAnswer Query(const std::string& caption, const std::string& prompt, std::string& value) override;

 private:
  // Records it; false when it is the one that ends without an answer.
  bool Record(const ShownDialog& shown);
  std::optional<std::size_t> no_answer_at_;
  std::vector<ShownDialog> shown_;
  std::deque<std::optional<std::string>> answers_;
};

// Makes `service` the application's dialog service for the scope; the real
// Qt dialogs come back afterwards.
class ScopedDialogService {
 public:
  explicit ScopedDialogService(DialogService& service);
  ~ScopedDialogService();
  ScopedDialogService(const ScopedDialogService&) = delete;
  ScopedDialogService& operator=(const ScopedDialogService&) = delete;
};

}  // namespace ui::testing
