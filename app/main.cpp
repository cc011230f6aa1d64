// xbtf-patch: raises the money in the save game X0.SAV of "X beyond the
// Frontier" in the current folder.
#include <exception>

#include "app/form1.h"
#include "framework/application.h"

namespace {

// Runs the program; a start that fails (the window system refuses the
// application, the window or a control) is reported, in the error box when
// the application object exists, else on standard error, with exit code 1.
int RunProgram(int& argc, char** argv) {
  try {
    ui::Application application(argc, argv);
    try {
      application.CreateForm<TForm1>();
    } catch (const std::exception& error) {
      return ui::ReportStartFailure(error, argc > 0 ? argv[0] : nullptr);
    }
    return application.Run();
  } catch (const std::exception& error) {
    return ui::ReportStartFailure(error, argc > 0 ? argv[0] : nullptr);
  }
}

}  // namespace

#ifdef _WIN32
// The wide entry point: the program has no command line, and the framework
// takes the program file's path from the system in UTF-16.
int wmain() {  // NOLINT(misc-use-internal-linkage): the entry point the C runtime calls (-municode)
  int argc = 0;
  char* argv[] = {nullptr};
  return RunProgram(argc, argv);
}
#else
int main(int argc, char** argv) { return RunProgram(argc, argv); }
#endif
