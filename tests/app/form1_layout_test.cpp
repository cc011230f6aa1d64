// The main window as created, against the layout table. Runs on every
// backend.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/form1.h"
#include "framework/controls.h"
#include "framework/testing.h"
#include "patch/state.h"
#include "tests/app/app_environment.h"
#include "tests/framework/support/probe.h"

namespace {

using app_testing::FormTest;

// One expected control. The rows of the included table fill the fields by position, so the order
// of the fields here must match the order of the values there. Left and top count from the client
// area's corner.
struct ControlRow {
  const char* name;
  int left, top, width, height;
  const char* caption;
  int tab_order;  // -1: takes no focus
};

// The layout of the window, in creation order: the rows of form1_layout.inc,
// which the end-to-end tests read as well.
const ControlRow kLayout[] = {
#include "tests/app/form1_layout.inc"
};

// Pointers into the form, valid only while it lives. A button added to the form and to the layout
// table must be added here too, or the count check in the layout test fails.
std::vector<ui::Button*> Buttons(TForm1& f) {
  return {&f.Button1,  &f.Button2,  &f.Button3,  &f.Button4,  &f.Button5,  &f.Button6,  &f.Button7,  &f.Button8,
          &f.Button9,  &f.Button10, &f.Button11, &f.Button12, &f.Button13, &f.Button14, &f.Button15, &f.Button16,
          &f.Button17, &f.Button18, &f.Button19, &f.Button20, &f.Button21, &f.Button22};
}

std::vector<ui::Label*> Labels(TForm1& f) {
  return {&f.Label1, &f.Label2, &f.Label3, &f.Label4, &f.Label5, &f.Label6, &f.Label7};
}

// Indexes the controls by name, then looks up each table row among the buttons first and the
// labels second, and compares the control as it stands on the screen with the row.
TEST_F(FormTest, EveryControlStandsAsTheLayoutSays) {
  std::map<std::string, ui::Button*> buttons;
  for (ui::Button* b : Buttons(*form)) buttons[b->Name()] = b;
  std::map<std::string, ui::Label*> labels;
  for (ui::Label* l : Labels(*form)) labels[l->Name()] = l;
  // Two controls of the same name would share one map entry, and the sum would fall below 22 + 7 =
  // 29.
  ASSERT_EQ(buttons.size() + labels.size(), std::size(kLayout));
  // Subtracting this corner makes the positions independent of where the window stands: a client
  // area at 100 and a control at 108 give a left of 8.
  const ui::Bounds client = ui::testing::ClientScreenBounds(*form);
  for (const ControlRow& row : kLayout) {
    SCOPED_TRACE(row.name);
    const auto button = buttons.find(row.name);
    const bool is_button = button != buttons.end();
    // Must come before the lookups below: labels.at throws for a name that is in neither map.
    ASSERT_TRUE(is_button || labels.contains(row.name));
    const ui::Bounds screen =
        is_button ? ui::testing::ScreenBounds(*button->second) : ui::testing::ScreenBounds(*labels.at(row.name));
    const ui::testing::ControlSeen seen =
        is_button ? ui::testing::See(*button->second, *form) : ui::testing::See(*labels.at(row.name), *form);
    EXPECT_EQ(screen.left - client.left, row.left);
    EXPECT_EQ(screen.top - client.top, row.top);
    EXPECT_EQ(seen.text, row.caption);
    EXPECT_TRUE(seen.on_form);
    if (is_button) {
      // Only the sign of tab_order is checked here; the order itself is walked with real key
      // presses in KeyboardTest.
      EXPECT_GE(row.tab_order, 0);
      EXPECT_EQ(screen.width, row.width);
      EXPECT_EQ(screen.height, row.height);
      EXPECT_FALSE(seen.accelerator);
      EXPECT_TRUE(seen.tab_stop);
      EXPECT_FALSE(seen.default_button);
    } else {
      EXPECT_EQ(row.tab_order, -1);
      EXPECT_TRUE(seen.literal);
      EXPECT_FALSE(seen.takes_focus);
      EXPECT_FALSE(seen.tab_stop);
      EXPECT_FALSE(seen.wraps);
      // A label is as wide as its text: the creation width of 32 pixels
      // fits the creation caption.
      EXPECT_GE(screen.width, seen.text_width);
    }
  }
}

TEST_F(FormTest, WindowCaptionColoursAndFonts) {
  form->Show();
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(*form); }));
  const ui::testing::WindowSeen window = ui::testing::See(*form);
  EXPECT_EQ(window.caption, "X-BTF V1.0/1/2/3de" + std::string(30, ' ') + "File: X0.SAV");
  // 18 characters, 30 spaces and 12 characters make 60, so a lost or collapsed space shows up here
  // as well.
  EXPECT_EQ(window.caption.size(), 60u);
  EXPECT_EQ(window.font.pixel_height, 11);
  EXPECT_FALSE(window.font.bold);
  EXPECT_EQ(ui::testing::PixelAt(*form, 4, 4), ui::clOlive);
  EXPECT_EQ(ui::testing::PixelAt(*form, 500, 420), ui::clOlive);

  const ui::testing::ControlSeen teal = ui::testing::See(form->Button1, *form);
  EXPECT_FALSE(teal.font.bold);
  EXPECT_FALSE(teal.font.underline);
  EXPECT_EQ(teal.font.face, window.font.face);
  EXPECT_TRUE(ui::testing::ShowsColour(form->Button1, ui::clTeal, 24));
  const ui::testing::ControlSeen blue = ui::testing::See(form->Button12, *form);
  EXPECT_TRUE(blue.font.bold);
  EXPECT_TRUE(blue.font.underline);
  EXPECT_EQ(blue.font.pixel_height, 11);
  EXPECT_EQ(blue.font.face, window.font.face);
  EXPECT_TRUE(ui::testing::ShowsColour(form->Button12, ui::clBlue, 24));
  // The counter-check: the same question must get a no for a button without teal, which shows that
  // the yes for Button1 means something.
  EXPECT_FALSE(ui::testing::ShowsColour(form->Button2, ui::clTeal, 24));
}

// The window's outer size; where it stands on the screen, and that no
// control is cut off, are the framework's rules (controls_test.cpp).
TEST_F(FormTest, ShownWithItsOuterSizeTheHelpTextAndButton1Focused) {
  form->Show();
  // The help text appears with the first activation, not at creation, so the captions below can be
  // read only after this wait.
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(*form); }));

  const ui::Bounds outer = ui::testing::OuterScreenBounds(*form);
  // The outer size includes the frame and the title bar, unlike the client area that the layout
  // table counts from.
  EXPECT_EQ(outer.width, 643);
  EXPECT_EQ(outer.height, 472);
  EXPECT_EQ(ui::testing::See(form->Label1, *form).text, "  BEDIENUNGS- HILFE!");
  EXPECT_EQ(ui::testing::See(form->Label6, *form).text, "   des Patchbutton ausgefuehrt!");
  EXPECT_EQ(ui::testing::See(form->Button12, *form).text, "Patchbutton");
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 0);
  // The focus is waited for separately, as it may reach the button later than the window becomes
  // active.
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return form->Button1.Focused(); }));
}

}  // namespace
