#include "tests/app/app_environment.h"

namespace app_testing {

ui::Application& TestApplication() {
  static int argc = 1;
  static char program[] = "/usr/local/bin/xbtf-patch";
  static char* argv[] = {program, nullptr};
  static ui::Application application(argc, argv);
  return application;
}

void ResetProgramState() {
  patch::PatchState& state = patch::ProgramState();
  if (state.SaveFile.IsOpen()) state.SaveFile.Close();
  state.SelectedPatchPoint = 0;
  state.SaveFileSize = 0;
  state.HitCount = 0;
  state.MoneyPattern = {0, 0, 0, 0};
}

void FormTest::SetUp() {
  TestApplication().SetActiveFormRecord(nullptr);
  ResetProgramState();
  form = std::make_unique<TForm1>();
  Form1 = form.get();
}

void FormTest::TearDown() {
  Form1 = nullptr;
  form.reset();
  TestApplication().SetDialogs(nullptr);
  TestApplication().SetActiveFormRecord(nullptr);
}

}  // namespace app_testing
