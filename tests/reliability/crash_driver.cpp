// The money patch as the program runs it, without a window: opens X0.SAV in
// the current folder, positions it at 0, takes its size, runs MoneyPatch
// with the query answered by the first argument (boxes go nowhere) and
// closes the save. The crash-safety test starts it and kills it at random
// moments. Exit code 0 after a patch (HitCount 2), 3 when the search gave
// up, 1 when the run ended by an error (printed on stderr), 2 on misuse.
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "patch/money_value.h"
#include "patch/patch_dialogs.h"
#include "patch/state.h"

namespace {

class AnsweringDialogs : public patch::PatchDialogs {
 public:
  explicit AnsweringDialogs(std::string amount) : amount_(std::move(amount)) {}
  void ShowInformation(const std::string&) override {}
  bool InputQuery(const std::string&, const std::string&, std::string& value) override {
    value = amount_;
    return true;
  }

 private:
  std::string amount_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s AMOUNT\n", argv[0]);
    return 2;
  }
  patch::PatchState& state = patch::ProgramState();
  AnsweringDialogs dialogs(argv[1]);
  try {
    state.SaveFile.Open();
    state.SaveFile.Seek(0);
    state.SaveFileSize = state.SaveFile.Size();
    patch::MoneyPatch(state, dialogs);
    state.SaveFile.Close();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return state.HitCount == 2 ? 0 : 3;
}
