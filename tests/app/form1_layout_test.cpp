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

struct ControlRow {
  const char* name;
  int left, top, width, height;
  const char* caption;
  int tab_order;  // -1: takes no focus
};

// The layout of the window, in creation order.
const ControlRow kLayout[] = {
    {"Label1", 42, 328, 32, 13, "Label1", -1},
    {"Label2", 42, 344, 32, 13, "Label2", -1},
    {"Label3", 40, 360, 32, 13, "Label3", -1},
    {"Label4", 40, 376, 32, 13, "Label4", -1},
    {"Label5", 40, 392, 32, 13, "Label5", -1},
    {"Label6", 40, 408, 32, 13, "Label6", -1},
    {"Label7", 40, 424, 32, 13, "Label7", -1},
    {"Button1", 40, 40, 290, 25, "Geld auf 16843009 patchen.", 0},
    {"Button2", 40, 72, 290, 25, "Button 2", 1},
    {"Button3", 40, 104, 290, 25, "Button 3", 2},
    {"Button4", 40, 136, 290, 25, "Button 4", 3},
    {"Button5", 40, 168, 290, 25, "Button 5", 4},
    {"Button6", 40, 200, 290, 25, "Button6", 5},
    {"Button7", 40, 232, 290, 25, "Button7", 6},
    {"Button8", 40, 264, 290, 25, "Button8", 7},
    {"Button9", 40, 296, 290, 25, "Button9", 8},
    {"Button10", 336, 40, 290, 25, "Button10", 9},
    {"Button11", 8, 40, 25, 281, "End", 10},
    {"Button12", 544, 328, 81, 113, "Patchbutton", 11},
    {"Button13", 336, 72, 290, 25, "Button13", 12},
    {"Button14", 336, 104, 290, 25, "Button14", 13},
    {"Button15", 336, 136, 290, 25, "Button15", 14},
    {"Button16", 336, 168, 290, 25, "Button16", 15},
    {"Button17", 336, 200, 290, 25, "Button17", 16},
    {"Button18", 336, 232, 290, 25, "Button18", 17},
    {"Button19", 336, 264, 290, 25, "Button19", 18},
    {"Button20", 336, 296, 290, 25, "Button20", 19},
    {"Button21", 8, 328, 25, 113, "?", 20},
    {"Button22", 40, 8, 585, 25, "Info zum Spiel und zu den Patchvoraussetzungen.", 21},
};

std::vector<ui::Button*> Buttons(TForm1& f) {
  return {&f.Button1,  &f.Button2,  &f.Button3,  &f.Button4,  &f.Button5,  &f.Button6,  &f.Button7,  &f.Button8,
          &f.Button9,  &f.Button10, &f.Button11, &f.Button12, &f.Button13, &f.Button14, &f.Button15, &f.Button16,
          &f.Button17, &f.Button18, &f.Button19, &f.Button20, &f.Button21, &f.Button22};
}

std::vector<ui::Label*> Labels(TForm1& f) {
  return {&f.Label1, &f.Label2, &f.Label3, &f.Label4, &f.Label5, &f.Label6, &f.Label7};
}

TEST_F(FormTest, EveryControlStandsAsTheLayoutSays) {
  std::map<std::string, ui::Button*> buttons;
  for (ui::Button* b : Buttons(*form)) buttons[b->Name()] = b;
  std::map<std::string, ui::Label*> labels;
  for (ui::Label* l : Labels(*form)) labels[l->Name()] = l;
  ASSERT_EQ(buttons.size() + labels.size(), std::size(kLayout));
  const ui::Bounds client = ui::testing::ClientScreenBounds(*form);
  for (const ControlRow& row : kLayout) {
    SCOPED_TRACE(row.name);
    const auto button = buttons.find(row.name);
    const bool is_button = button != buttons.end();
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
  EXPECT_FALSE(ui::testing::ShowsColour(form->Button2, ui::clTeal, 24));
}

// The window's outer size; where it stands on the screen, and that no
// control is cut off, are the framework's rules (controls_test.cpp).
TEST_F(FormTest, ShownWithItsOuterSizeTheHelpTextAndButton1Focused) {
  form->Show();
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(*form); }));

  const ui::Bounds outer = ui::testing::OuterScreenBounds(*form);
  EXPECT_EQ(outer.width, 643);
  EXPECT_EQ(outer.height, 472);
  EXPECT_EQ(ui::testing::See(form->Label1, *form).text, "  BEDIENUNGS- HILFE!");
  EXPECT_EQ(ui::testing::See(form->Label6, *form).text, "   des Patchbutton ausgefuehrt!");
  EXPECT_EQ(ui::testing::See(form->Button12, *form).text, "Patchbutton");
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 0);
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return form->Button1.Focused(); }));
}

}  // namespace
