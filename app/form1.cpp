/*
 * Builds the main window and turns its clicks into patch runs on the save file. Choosing and
 * running are separate steps: a patch point click only writes a number into the shared program
 * state and shows a description, and Button12 later reads that number and does the file work. The
 * number 0 means that nothing is chosen, and activation, help and information all return to it. A
 * run opens the save, records its size, hands the state to the chosen patch, closes the file and
 * shows the hit count.
 */
#include "app/form1.h"

#include <array>
#include <cstdint>
#include <string>

#include "framework/application.h"
#include "framework/controls.h"
#include "framework/dialogs.h"
#include "patch/money_value.h"
#include "patch/patch_dialogs.h"
#include "patch/save_file.h"
#include "patch/state.h"

namespace {

// Display text only: the file name in it plays no part in opening the save, since SaveFile.Open()
// gets no path from this window.
constexpr const char* kWindowCaption = "X-BTF V1.0/1/2/3de                              File: X0.SAV";

// Each text block has exactly seven entries, one per label. ShowLines takes a reference to an
// array of seven, so a block of another length does not compile.
constexpr const char* const kHelpText[7] = {
    "  BEDIENUNGS- HILFE!",
    "",
    "1. Waehle zuerst einen Patchpunkt.",
    "2. Lese die dazugehoerende Beschreibung.",
    "3. Der ausgewaehlte Patch wird erst durch das anklicken",
    "   des Patchbutton ausgefuehrt!",
    "",
};

constexpr const char* const kInformationText[7] = {
    "Patchprogramm für X beyond the Frontier.",
    "",
    "Es wird nur der erste Spielstand X0.SAV gepatcht! Vorher SICHERN!",
    "",
    "",
    "",
    "",
};

constexpr const char* const kMoneyDescription[7] = {
    "Die vorhandene Geldsumme muß beim patchen mit beiden Nachkommastellen",
    "aber ohne Komma eingegeben werden",
    "Werden die Patchadr. nicht gefunden, mußt Du es nochmals mit einem",
    "anderen Geldwert versuchen.",
    "P.S. Wenn im Spiel die Nachkommastellen nicht angezeigt werden,",
    "mußt Du Deinen Geldwert durch Ankauf verringern.",
    "Dieser Vorgang benötigt etwas Zeit. Also, WARTEN, WARTEN usw.",
};

constexpr const char* const kNoDescription[7] = {"", "", "", "", "", "", ""};

// Captions of Button12 as it moves through a run: kIdle at the start and after help, kArmed once a
// patch point is chosen, kWorking while the save is open. The hit count then replaces them.
constexpr const char* kArmed = "Patche jetzt!";
constexpr const char* kWorking = "Bitte warten!";
constexpr const char* kIdle = "Patchbutton";

// The money patch's boxes and query are the window's own dialogs.
class WindowDialogs : public patch::PatchDialogs {
 public:
  void ShowInformation(const std::string& text) override { ui::ShowInformation(text); }
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
    return ui::InputQuery(caption, prompt, value);
  }
};

// The placeholder patch of patch points 2 to 18: touches nothing.
void EmptyPatch() {}

// Closes the save when a patch run leaves by an error, before the error box
// shows it. A failing close on that way out is dropped: the player sees the
// error that ended the run.
class CloseOnError {
 public:
  explicit CloseOnError(patch::TSaveFile& file) : file_(file) {}
  // After a normal run the file is already closed, so this returns at once. On an error the catch
  // is essential: an exception leaving a destructor ends the program, and the error box would
  // never appear.
  ~CloseOnError() {
    if (!file_.IsOpen()) return;
    try {
      file_.Close();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the error that ended the run is the one shown
    }
  }
  // A copy would be a second guard on the same file, closing it when the first of the two goes out
  // of scope.
  CloseOnError(const CloseOnError&) = delete;
  CloseOnError& operator=(const CloseOnError&) = delete;

 private:
  // Not owned: the file belongs to the program state and must outlive the guard.
  patch::TSaveFile& file_;
};

ui::Font WindowFont() { return ui::Font{}; }

// Starts from the window's font, so a button styled here differs from it only in colour, weight
// and underline.
ui::Font WithColour(ui::Color colour, bool bold_and_underlined) {
  ui::Font font = WindowFont();
  font.color = colour;
  font.bold = bold_and_underlined;
  font.underline = bold_and_underlined;
  return font;
}

}  // namespace

// Positions are left, top, width, height. The patch buttons stand in two columns of nine, 32
// apart; the last ends at 296 + 25 = 321, and so does the tall "End" button at 40 + 281. The label
// captions are placeholders that ProgrammStart overwrites.
TForm1::TForm1()
    : Button1(*this, "Button1", {40, 40, 290, 25}, "Geld auf 16843009 patchen."),
      Button2(*this, "Button2", {40, 72, 290, 25}, "Button 2"),
      Button3(*this, "Button3", {40, 104, 290, 25}, "Button 3"),
      Button4(*this, "Button4", {40, 136, 290, 25}, "Button 4"),
      Button5(*this, "Button5", {40, 168, 290, 25}, "Button 5"),
      Button6(*this, "Button6", {40, 200, 290, 25}, "Button6"),
      Button7(*this, "Button7", {40, 232, 290, 25}, "Button7"),
      Button8(*this, "Button8", {40, 264, 290, 25}, "Button8"),
      Button9(*this, "Button9", {40, 296, 290, 25}, "Button9"),
      Button10(*this, "Button10", {336, 40, 290, 25}, "Button10"),
      Button11(*this, "Button11", {8, 40, 25, 281}, "End"),
      Button12(*this, "Button12", {544, 328, 81, 113}, kIdle),
      Button13(*this, "Button13", {336, 72, 290, 25}, "Button13"),
      Button14(*this, "Button14", {336, 104, 290, 25}, "Button14"),
      Button15(*this, "Button15", {336, 136, 290, 25}, "Button15"),
      Button16(*this, "Button16", {336, 168, 290, 25}, "Button16"),
      Button17(*this, "Button17", {336, 200, 290, 25}, "Button17"),
      Button18(*this, "Button18", {336, 232, 290, 25}, "Button18"),
      Button19(*this, "Button19", {336, 264, 290, 25}, "Button19"),
      Button20(*this, "Button20", {336, 296, 290, 25}, "Button20"),
      Button21(*this, "Button21", {8, 328, 25, 113}, "?"),
      Button22(*this, "Button22", {40, 8, 585, 25}, "Info zum Spiel und zu den Patchvoraussetzungen."),
      Label1(*this, "Label1", {42, 328, 32, 13}, "Label1"),
      Label2(*this, "Label2", {42, 344, 32, 13}, "Label2"),
      Label3(*this, "Label3", {40, 360, 32, 13}, "Label3"),
      Label4(*this, "Label4", {40, 376, 32, 13}, "Label4"),
      Label5(*this, "Label5", {40, 392, 32, 13}, "Label5"),
      Label6(*this, "Label6", {40, 408, 32, 13}, "Label6"),
      Label7(*this, "Label7", {40, 424, 32, 13}, "Label7") {
  SetCaption(kWindowCaption);
  SetOuterSize(643, 472);
  SetColor(ui::clOlive);
  SetFont(WindowFont());
  Button1.SetFont(WithColour(ui::clTeal, false));
  Button12.SetFont(WithColour(ui::clBlue, true));

  // The handlers capture this, so the form must stay at the same address for as long as they can
  // be called.
  OnActivate([this] { ProgrammStart(); });
  Button1.OnClick([this] { Button1Click(); });
  Button2.OnClick([this] { Button2Click(); });
  Button3.OnClick([this] { Button3Click(); });
  Button4.OnClick([this] { Button4Click(); });
  Button5.OnClick([this] { Button5Click(); });
  Button6.OnClick([this] { Button6Click(); });
  Button7.OnClick([this] { Button7Click(); });
  Button8.OnClick([this] { Button8Click(); });
  Button9.OnClick([this] { Button9Click(); });
  Button10.OnClick([this] { Button10Click(); });
  Button11.OnClick([this] { Button11Click(); });
  Button12.OnClick([this] { Button12Click(); });
  Button13.OnClick([this] { Button13Click(); });
  Button14.OnClick([this] { Button14Click(); });
  Button15.OnClick([this] { Button15Click(); });
  Button16.OnClick([this] { Button16Click(); });
  Button17.OnClick([this] { Button17Click(); });
  Button18.OnClick([this] { Button18Click(); });
  Button19.OnClick([this] { Button19Click(); });
  Button20.OnClick([this] { Button20Click(); });
  Button21.OnClick([this] { Button21Click(); });
  Button22.OnClick([this] { Button22Click(); });
}

// Writes all seven labels each time, so no line of the previous text stays behind a shorter one.
void TForm1::ShowLines(const Lines& lines) {
  const std::array<ui::Label*, 7> labels = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7};
  for (int i = 0; i < 7; ++i) labels[i]->SetCaption(lines[i]);
}

// Touches no file. A later choice simply replaces the earlier one, and the number stays set after
// a run, so another click on Button12 repeats the same patch.
void TForm1::ChoosePatchPoint(uint8_t patch_point, const Lines& description) {
  Button12.SetCaption(kArmed);
  ShowLines(description);
  patch::ProgramState().SelectedPatchPoint = patch_point;
}

void TForm1::Button1Click() { ChoosePatchPoint(1, kMoneyDescription); }
void TForm1::Button2Click() { ChoosePatchPoint(2, kNoDescription); }
void TForm1::Button3Click() { ChoosePatchPoint(3, kNoDescription); }
void TForm1::Button4Click() { ChoosePatchPoint(4, kNoDescription); }
void TForm1::Button5Click() { ChoosePatchPoint(5, kNoDescription); }
void TForm1::Button6Click() { ChoosePatchPoint(6, kNoDescription); }
void TForm1::Button7Click() { ChoosePatchPoint(7, kNoDescription); }
void TForm1::Button8Click() { ChoosePatchPoint(8, kNoDescription); }
void TForm1::Button9Click() { ChoosePatchPoint(9, kNoDescription); }
void TForm1::Button10Click() { ChoosePatchPoint(10, kNoDescription); }
// From here on the patch point is the button number minus 2, because Button11 and Button12 have
// other jobs: Button13 is point 11 and Button20 is point 18.
void TForm1::Button13Click() { ChoosePatchPoint(11, kNoDescription); }
void TForm1::Button14Click() { ChoosePatchPoint(12, kNoDescription); }
void TForm1::Button15Click() { ChoosePatchPoint(13, kNoDescription); }
void TForm1::Button16Click() { ChoosePatchPoint(14, kNoDescription); }
void TForm1::Button17Click() { ChoosePatchPoint(15, kNoDescription); }
void TForm1::Button18Click() { ChoosePatchPoint(16, kNoDescription); }
void TForm1::Button19Click() { ChoosePatchPoint(17, kNoDescription); }
void TForm1::Button20Click() { ChoosePatchPoint(18, kNoDescription); }

void TForm1::Button11Click() { ui::Application::Instance().Halt(0); }

void TForm1::Button12Click() {
  patch::PatchState& state = patch::ProgramState();
  // One copy serves both the range test and the choice of patch below, so the two cannot disagree.
  const uint8_t patch_point = state.SelectedPatchPoint;
  if (patch_point >= 1 && patch_point <= 18) {
    state.SaveFile.Open();
    // Created only after Open has succeeded: if Open throws, there is no guard and nothing for it
    // to close.
    const CloseOnError close_on_error(state.SaveFile);
    state.SaveFile.Seek(0);
    // Must be set before the patch is called, which receives the size through the state along with
    // the open file.
    state.SaveFileSize = state.SaveFile.Size();
    Button12.SetCaption(kWorking);
    if (patch_point == 1) {
      WindowDialogs dialogs;
      patch::MoneyPatch(state, dialogs);
    } else {
      EmptyPatch();
    }
    // Closed explicitly rather than left to the guard, because the guard swallows a failing close
    // while here the error reaches the caller.
    state.SaveFile.Close();
  }
  // Also reached when no patch point is chosen, but skipped when the run throws. A HitCount of 2
  // gives "2 Treffer".
  Button12.SetCaption(std::to_string(state.HitCount) + " Treffer");
}

void TForm1::ProgrammStart() {
  ShowLines(kHelpText);
  patch::ProgramState().SelectedPatchPoint = 0;
}

void TForm1::Button21Click() {
  Button12.SetCaption(kIdle);
  ShowLines(kHelpText);
  // 0 lies outside the range 1 to 18 that Button12Click tests, so its next click opens no file
  // until a patch point is chosen again.
  patch::ProgramState().SelectedPatchPoint = 0;
}

void TForm1::Button22Click() {
  ShowLines(kInformationText);
  patch::ProgramState().SelectedPatchPoint = 0;
}
