// The window without a mouse, its names for screen readers, and its texts
// uncut. Runs on every backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "framework/testing.h"
#include "patch/state.h"
#include "tests/app/app_environment.h"
#include "tests/framework/support/probe.h"

namespace {

using app_testing::FormTest;
using ui::testing::Key;

// Brings every test to the same start: window active, focus on Button1. The tests count key
// presses from there, so a different starting button would shift each expected position.
class KeyboardTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    form->Show();
    // Activation and focus are waited for one after the other, since a key press needs both. If
    // either wait fails, the fatal failure in SetUp makes gtest skip the test body.
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(*form); }));
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return form->Button1.Focused(); }));
  }

  // The expected order is written out by hand, so it does not depend on what the form reports. The
  // pointers lead into the form and are valid only while it lives.
  std::vector<ui::Button*> TabOrder() {
    TForm1& f = *form;
    return {&f.Button1,  &f.Button2,  &f.Button3,  &f.Button4,  &f.Button5,  &f.Button6,  &f.Button7,  &f.Button8,
            &f.Button9,  &f.Button10, &f.Button11, &f.Button12, &f.Button13, &f.Button14, &f.Button15, &f.Button16,
            &f.Button17, &f.Button18, &f.Button19, &f.Button20, &f.Button21, &f.Button22};
  }
};

TEST_F(KeyboardTest, TabWalksTheButtonsInOrderAndWrapsAround) {
  std::vector<ui::Button*> order = TabOrder();
  // Button1 stands at both ends of the list: 21 presses lead from Button1 to Button22, and the
  // 22nd must wrap round to Button1.
  order.push_back(&form->Button1);
  ASSERT_TRUE(order[0]->Focused());
  for (size_t i = 1; i < order.size(); ++i) {
    ASSERT_TRUE(ui::testing::PressKey(Key::kTab));
    EXPECT_TRUE(order[i]->Focused()) << "after " << i << " Tab presses, expected " << order[i]->Name();
  }
}

TEST_F(KeyboardTest, ShiftTabWalksTheButtonsBackAndWrapsAround) {
  // From Button1 back round to itself: Button22, Button21, ..., Button1.
  std::vector<ui::Button*> back = TabOrder();
  // Reversed, the list starts with Button22, so the wrap comes with the very first press (i = 0)
  // and the 22nd press ends on Button1.
  std::ranges::reverse(back);
  ASSERT_TRUE(form->Button1.Focused());
  for (size_t i = 0; i < back.size(); ++i) {
    ASSERT_TRUE(ui::testing::PressShiftTab());
    EXPECT_TRUE(back[i]->Focused()) << "after " << i + 1 << " Shift+Tab presses, expected " << back[i]->Name();
  }
}

TEST_F(KeyboardTest, SpacePressesTheFocusedButton) {
  ASSERT_TRUE(ui::testing::PressKey(Key::kSpace));
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 1);
  EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");

  // 21 presses lead from Button1 to Button22 only if Space left the focus on Button1.
  for (int i = 0; i < 21; ++i) ASSERT_TRUE(ui::testing::PressKey(Key::kTab));
  ASSERT_TRUE(form->Button22.Focused());
  ASSERT_TRUE(ui::testing::PressKey(Key::kSpace));
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 0);
  EXPECT_EQ(form->Label1.Caption(), "Patchprogramm für X beyond the Frontier.");
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonNotADefaultOne) {
  // Moves off Button1 first: if Enter went to a default button instead of the focused one, the
  // choice would not become 2.
  ASSERT_TRUE(ui::testing::PressKey(Key::kTab));
  ASSERT_TRUE(form->Button2.Focused());
  ASSERT_TRUE(ui::testing::PressKey(Key::kReturn));
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 2);
  EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");
  EXPECT_TRUE(form->Button2.Focused());
}

TEST_F(KeyboardTest, EscapeDoesNothing) {
  // Makes a choice first, so that an Escape that reset it to 0 would show.
  form->Button1.Click();
  ASSERT_TRUE(ui::testing::PressKey(Key::kEscape));
  // Gives a close that is handled late the time to take effect before the window is checked.
  ui::testing::Settle(50);
  EXPECT_TRUE(ui::testing::IsShown(*form)) << "no cancel button closes the window";
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 1);
  EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");
}

TEST_F(KeyboardTest, EveryControlIsNamedForScreenReadersByItsCaption) {
  // The click changes captions, Button12's to "Patche jetzt!" for one, so a name still holding the
  // creation caption would fail here.
  form->Button1.Click();
  for (const ui::Button* button : TabOrder())
    EXPECT_EQ(ui::testing::See(*button, *form).accessible_name, button->Caption()) << button->Name();
  for (const ui::Label* label : {&form->Label1, &form->Label4, &form->Label7})
    EXPECT_EQ(ui::testing::See(*label, *form).accessible_name, label->Caption()) << label->Name();
}

// No caption is cut: every text fits its control, for each of the three
// contents of the description lines.
TEST_F(KeyboardTest, NoTextIsCut) {
  for (const ui::Button* button : TabOrder()) {
    const ui::testing::ControlSeen seen = ui::testing::See(*button, *form);
    EXPECT_LE(seen.text_width, button->GetBounds().width) << button->Name();
  }
  // The handlers are called directly through member pointers, without key or mouse. Bounds and
  // text width are read anew after each, as the captions have changed.
  for (auto show : {&TForm1::Button21Click, &TForm1::Button22Click, &TForm1::Button1Click}) {
    (form.get()->*show)();
    for (const ui::Label* label :
         {&form->Label1, &form->Label2, &form->Label3, &form->Label4, &form->Label5, &form->Label6, &form->Label7}) {
      const ui::testing::ControlSeen seen = ui::testing::See(*label, *form);
      const ui::Bounds bounds = label->GetBounds();
      EXPECT_LE(seen.text_width, bounds.width) << label->Name() << ": " << label->Caption();
      // The sum is the label's last pixel column: with left 8, a width of 536 ends at 543 and
      // passes, 537 does not.
      EXPECT_LE(bounds.left + bounds.width - 1, 543) << "runs into the Patchbutton: " << label->Caption();
    }
  }
}

}  // namespace
