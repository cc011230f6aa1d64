// xbtf-patch: raises the money in the save game X0.SAV of "X beyond the
// Frontier" in the current folder.
#include "app/form1.h"
#include "framework/application.h"

namespace {

int RunProgram(int& argc, char** argv) {
  ui::Application application(argc, argv);
  Form1 = &application.CreateForm<TForm1>();
  return application.Run();
}

}  // namespace

#ifdef _WIN32
// The wide entry point: the program has no command line, and the framework
// takes the program file's path from the system in UTF-16.
int wmain() {
  int argc = 0;
  char* argv[] = {nullptr};
  return RunProgram(argc, argv);
}
#else
int main(int argc, char** argv) { return RunProgram(argc, argv); }
#endif
