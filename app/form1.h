// The main window: eighteen patch points, the "Patchbutton" that carries out
// the chosen patch, help, information and "End", and seven description lines.
#pragma once

#include "framework/controls.h"

class TForm1 : public ui::Form {
 public:
  TForm1();

  // Controls, in tab order for the buttons.
  ui::Button Button1, Button2, Button3, Button4, Button5, Button6, Button7, Button8, Button9, Button10, Button11,
      Button12, Button13, Button14, Button15, Button16, Button17, Button18, Button19, Button20, Button21, Button22;
  ui::Label Label1, Label2, Label3, Label4, Label5, Label6, Label7;

  // Patch points 1 to 18.
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button7Click();
  void Button8Click();
  void Button9Click();
  void Button10Click();
  void Button13Click();
  void Button14Click();
  void Button15Click();
  void Button16Click();
  void Button17Click();
  void Button18Click();
  void Button19Click();
  void Button20Click();
  // "End": ends the program with exit code 0 (Application::Halt).
  void Button11Click();
  // The "Patchbutton": the patch run of the chosen patch point.
  void Button12Click();
  // First activation: the help text.
  void ProgrammStart();
  // "?": the help text, no patch point chosen.
  void Button21Click();
  // The information text, no patch point chosen.
  void Button22Click();

 private:
  using Lines = const char* const[7];
  void ShowLines(const Lines& lines);
  void ChoosePatchPoint(uint8_t patch_point, const Lines& description);
};
