// PatchDialogs for tests: records every box and query in order and answers
// the queries from a script.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "patch/patch_dialogs.h"

namespace patch::testing {

class ScriptedDialogs : public PatchDialogs {
 public:
  // One answer to a query: the typed text with OK, or std::nullopt for Cancel.
  void AnswerQuery(std::optional<std::string> typed) { answers_.push_back(std::move(typed)); }

  void ShowInformation(const std::string& text) override { shown.push_back(text); }

  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
    shown.push_back("query: " + caption + " | " + prompt + " | start '" + value + "'");
    if (answers_.empty()) return false;  // an unscripted query is cancelled
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    if (!answer) return false;
    value = *answer;
    return true;
  }

  // Every information box text, and a line for each query, in order.
  std::vector<std::string> shown;

 private:
  std::deque<std::optional<std::string>> answers_;
};

}  // namespace patch::testing
