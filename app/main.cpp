// xbtf-patch: raises the money in the save game X0.SAV of "X beyond the
// Frontier" in the current folder.
#include "app/form1.h"
#include "framework/application.h"

int main(int argc, char** argv) {
  ui::Application application(argc, argv);
  Form1 = &application.CreateForm<TForm1>();
  return application.Run();
}
