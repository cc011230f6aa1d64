// The main window as created, against the layout table. Runs on every
// backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

// The layout of the window, in creation order: the rows of form1_layout.inc,
// which the end-to-end tests read as well.
const ControlRow kLayout[] = {
#include "tests/app/form1_layout.inc"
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
    if (auto it = buttons.find(row.name); it != buttons.end()) {
      const ui::Button& button = *it->second;
      EXPECT_GE(row.tab_order, 0);
      EXPECT_EQ(button.GetBounds(), (ui::Bounds{row.left, row.top, row.width, row.height}));
      const ui::Bounds screen = ui::testing::ScreenBounds(button);
      EXPECT_EQ(screen.left - client.left, row.left);
      EXPECT_EQ(screen.top - client.top, row.top);
      EXPECT_EQ(screen.width, row.width);
      EXPECT_EQ(screen.height, row.height);
      const ui::testing::ControlSeen seen = ui::testing::See(button, *form);
      EXPECT_EQ(seen.text, row.caption);
      EXPECT_FALSE(seen.accelerator);
      EXPECT_TRUE(seen.on_form);
      EXPECT_TRUE(seen.tab_stop);
      EXPECT_FALSE(seen.default_button);
    } else {
      ASSERT_TRUE(labels.count(row.name));
      const ui::Label& label = *labels.at(row.name);
      EXPECT_EQ(row.tab_order, -1);
      const ui::Bounds bounds = label.GetBounds();
      EXPECT_EQ(bounds.left, row.left);
      EXPECT_EQ(bounds.top, row.top);
      const ui::Bounds screen = ui::testing::ScreenBounds(label);
      EXPECT_EQ(screen.left - client.left, row.left);
      EXPECT_EQ(screen.top - client.top, row.top);
      const ui::testing::ControlSeen seen = ui::testing::See(label, *form);
      EXPECT_EQ(seen.text, row.caption);
      EXPECT_TRUE(seen.literal);
      EXPECT_TRUE(seen.on_form);
      EXPECT_FALSE(seen.takes_focus);
      EXPECT_FALSE(seen.tab_stop);
      EXPECT_FALSE(seen.wraps);
      // The creation width of 32 pixels fits the creation caption.
      EXPECT_GE(bounds.width, seen.text_width);
    }
  }
}

TEST_F(FormTest, TabOrderFollowsTheLayout) {
  std::map<std::string, ui::Button*> buttons;
  for (ui::Button* b : Buttons(*form)) buttons[b->Name()] = b;
  std::vector<ui::Button*> expected(22);
  for (const ControlRow& row : kLayout)
    if (row.tab_order >= 0) expected[static_cast<size_t>(row.tab_order)] = buttons.at(row.name);
  form->Show();
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(*form); }));
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return expected[0]->Focused(); }));
  for (size_t i = 1; i <= expected.size(); ++i) {
    ASSERT_TRUE(ui::testing::PressKey(ui::testing::Key::kTab));
    const ui::Button* next = expected[i % expected.size()];
    EXPECT_TRUE(next->Focused()) << "tab order " << i << ": expected " << next->Name();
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
  EXPECT_EQ(form->Button1.GetFont().color, ui::clTeal);
  EXPECT_TRUE(ui::testing::ShowsColour(form->Button1, ui::clTeal, 24));
  const ui::testing::ControlSeen blue = ui::testing::See(form->Button12, *form);
  EXPECT_TRUE(blue.font.bold);
  EXPECT_TRUE(blue.font.underline);
  EXPECT_EQ(blue.font.pixel_height, 11);
  EXPECT_EQ(blue.font.face, window.font.face);
  EXPECT_EQ(form->Button12.GetFont().color, ui::clBlue);
  EXPECT_TRUE(ui::testing::ShowsColour(form->Button12, ui::clBlue, 24));
  EXPECT_EQ(form->Button2.GetFont(), form->GetFont());
  EXPECT_FALSE(ui::testing::ShowsColour(form->Button2, ui::clTeal, 24));
}

TEST_F(FormTest, ShownCentredWithTheHelpTextAndButton1Focused) {
  form->Show();
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(*form); }));

  const ui::Bounds outer = ui::testing::OuterScreenBounds(*form);
  const ui::testing::WindowSeen window = ui::testing::See(*form);
  EXPECT_EQ(outer.width, 643);
  EXPECT_EQ(outer.height, 472);
  EXPECT_EQ(outer.left, window.screen.left + std::max(0, (window.screen.width - 643) / 2));
  EXPECT_EQ(outer.top, window.screen.top + std::max(0, (window.screen.height - 472) / 2));
  const ui::Bounds client = ui::testing::ClientScreenBounds(*form);
  const auto inside = [&client](const ui::Bounds& b) {
    return b.left >= client.left && b.top >= client.top && b.left + b.width <= client.left + client.width &&
           b.top + b.height <= client.top + client.height;
  };
  for (const ui::Button* button : Buttons(*form))
    EXPECT_TRUE(inside(ui::testing::ScreenBounds(*button))) << button->Name() << " lies inside the client area";
  for (const ui::Label* label : Labels(*form))
    EXPECT_TRUE(inside(ui::testing::ScreenBounds(*label))) << label->Name() << " lies inside the client area";

  EXPECT_EQ(form->Label1.Caption(), "  BEDIENUNGS- HILFE!");
  EXPECT_EQ(ui::testing::See(form->Label1, *form).text, "  BEDIENUNGS- HILFE!");
  EXPECT_EQ(form->Label6.Caption(), "   des Patchbutton ausgefuehrt!");
  EXPECT_EQ(form->Button12.Caption(), "Patchbutton");
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 0);
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return form->Button1.Focused(); }));
}

}  // namespace
