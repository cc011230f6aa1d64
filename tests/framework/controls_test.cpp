// Form, Button and Label as the window system shows them: geometry, frame,
// colours, fonts, focus, captions shown literally. Runs on every backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/application.h"
#include "framework/controls.h"
#include "framework/testing.h"
#include "tests/framework/support/probe.h"

namespace {

using ui::testing::See;

// A small form as the program builds its own: outer size, colour and font
// first, then labels and buttons.
class SampleForm : public ui::Form {
 public:
  // The labels and buttons below are default member initialisers, so they already exist when this
  // body runs: size, colour and font are applied to a form that has its controls.
  SampleForm() {
    SetCaption("Sample");
    SetOuterSize(643, 472);
    SetColor(ui::clOlive);
    SetFont(ui::Font{});
  }
  // Members are constructed in the order they are declared, which makes first, second, patch the
  // creation order that the Tab tests expect. The four numbers are left, top, width and height in
  // the client area.
  ui::Label line1{*this, "Label1", {42, 328, 32, 13}, "Label1"};
  // Spaces only, so the label has an extent but no glyphs, and a pixel read inside it gives the
  // background colour.
  ui::Label blanks{*this, "Label2", {42, 344, 32, 13}, "      "};
  ui::Button first{*this, "Button1", {40, 40, 290, 25}, "Geld auf 16843009 patchen."};
  ui::Button second{*this, "Button2", {40, 72, 290, 25}, "Button 2"};
  ui::Button patch{*this, "Button12", {544, 328, 81, 113}, "Patchbutton"};
};

// Each test gets a fresh SampleForm that is built but not shown; tests that need it on the screen
// call ShowAndWait themselves.
class ControlsTest : public ::testing::Test {
 protected:
  // The application is one instance shared by all tests in the process, so the record is emptied
  // before each test. TearDown empties it again while the form still exists, since the fixture's
  // members are destroyed only afterwards.
  void SetUp() override { ui::Application::Instance().SetActiveFormRecord(nullptr); }
  void TearDown() override { ui::Application::Instance().SetActiveFormRecord(nullptr); }

  // A failed ASSERT in here leaves only this helper: the failure is recorded, but the calling test
  // goes on with its next line.
  void ShowAndWait(ui::Form& f) {
    f.Show();
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(f); }));
  }

  SampleForm form;
};

TEST_F(ControlsTest, ShownCentredWithTheOuterSizeAndASizeableFrame) {
  ShowAndWait(form);
  const ui::Bounds outer = ui::testing::OuterScreenBounds(form);
  const ui::Bounds client = ui::testing::ClientScreenBounds(form);
  const ui::testing::WindowSeen seen = See(form);
  EXPECT_EQ(outer.width, 643);
  EXPECT_EQ(outer.height, 472);
  // The frame that the window system reports comes off the client area.
  EXPECT_EQ(client.width, 643 - seen.frame.left - seen.frame.right);
  EXPECT_EQ(client.height, 472 - seen.frame.top - seen.frame.bottom);
  // Centred within the reported screen area, whose origin need not be 0. On an area 1024 wide the
  // offset is (1024 - 643) / 2 = 190; max keeps it at 0 when the form is wider than the area.
  EXPECT_EQ(outer.left, seen.screen.left + std::max(0, (seen.screen.width - 643) / 2));
  EXPECT_EQ(outer.top, seen.screen.top + std::max(0, (seen.screen.height - 472) / 2));
  EXPECT_TRUE(seen.minimize_box);
  EXPECT_TRUE(seen.maximize_box);
  EXPECT_TRUE(seen.system_menu);
  EXPECT_TRUE(seen.sizeable);
}

TEST_F(ControlsTest, LargerThanTheScreenPlacedAtTheOrigin) {
  ui::Form big;
  // Must exceed the screen in both directions, or the form would be centred at an offset above 0.
  // With a width of 1920, (1920 - 5000) / 2 is negative and the expected offset is 0.
  big.SetOuterSize(5000, 4000);
  ShowAndWait(big);
  const ui::Bounds outer = ui::testing::OuterScreenBounds(big);
  const ui::testing::WindowSeen seen = See(big);
  EXPECT_EQ(outer.left, seen.screen.left);
  EXPECT_EQ(outer.top, seen.screen.top);
}

TEST_F(ControlsTest, OuterSizeNeverCutsOffAControl) {
  ui::Form small;
  const ui::Button far{small, "Far", {500, 400, 100, 50}, "far"};
  small.SetOuterSize(300, 200);
  ShowAndWait(small);
  // The button ends at 500 + 100 = 600 and 400 + 50 = 450, beyond the requested outer size of 300
  // by 200, so the client area has to outgrow the request.
  const ui::Bounds client = ui::testing::ClientScreenBounds(small);
  EXPECT_GE(client.width, 600);
  EXPECT_GE(client.height, 450);
}

TEST_F(ControlsTest, CaptionShownLiterally) {
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and the "e" would be read as one more.
  const std::string caption =
      "X-BTF [*] <b>File</b> & Stra\xC3\x9F"
      "e";
  form.SetCaption(caption);
  ShowAndWait(form);
  EXPECT_EQ(See(form).caption, caption);
  // No other test reads the caption back through the form.
  EXPECT_EQ(form.Caption(), caption);
}

TEST_F(ControlsTest, BackgroundFillsTheFormAndShowsThroughTheLabels) {
  ShowAndWait(form);
  const ui::Bounds blanks = form.blanks.GetBounds();
  // With no width the point read next would lie on the label's edge and prove nothing about its
  // inside.
  ASSERT_GT(blanks.width, 0);
  EXPECT_EQ(ui::testing::PixelAt(form, blanks.left + blanks.width / 2, blanks.top + blanks.height / 2), ui::clOlive)
      << "inside a label";
  // Both points are clear of every control: the topmost button starts at y = 40, and these are at
  // y = 2 and y = 20.
  EXPECT_EQ(ui::testing::PixelAt(form, 2, 2), ui::clOlive);
  EXPECT_EQ(ui::testing::PixelAt(form, 600, 20), ui::clOlive);
}

TEST_F(ControlsTest, FormFontIsEightPointSansUsedByEveryControlWithoutItsOwn) {
  const ui::testing::FontSeen font = See(form).font;
  // Eight points at 96 dpi are 8 * 96 / 72 = 10.67 pixels, rounded to 11.
  EXPECT_EQ(font.pixel_height, 11);
  EXPECT_FALSE(font.bold);
  EXPECT_FALSE(font.underline);
  // "MS Sans Serif" where it is installed, else a sans-serif face stands in.
  EXPECT_TRUE(font.face == "MS Sans Serif" || font.face == "Liberation Sans" || font.face == "DejaVu Sans")
      << font.face;
  for (const ui::testing::ControlSeen& control : {See(form.line1, form), See(form.second, form)}) {
    SCOPED_TRACE(control.text);
    EXPECT_EQ(control.font.pixel_height, 11);
    EXPECT_EQ(control.font.face, font.face);
    EXPECT_FALSE(control.font.bold);
  }
}

TEST_F(ControlsTest, ButtonFontOfItsOwnWithColourBoldAndUnderline) {
  ui::Font blue;
  blue.color = ui::clBlue;
  blue.bold = true;
  blue.underline = true;
  form.patch.SetFont(blue);
  ui::Font teal;
  teal.color = ui::clTeal;
  form.first.SetFont(teal);
  // A later change of the form's font leaves the buttons' own fonts alone.
  form.SetFont(ui::Font{});
  ShowAndWait(form);

  const ui::testing::ControlSeen patch = See(form.patch, form);
  EXPECT_TRUE(patch.font.bold);
  EXPECT_TRUE(patch.font.underline);
  // Only colour, bold and underline were changed, so the height is still that of a default Font.
  EXPECT_EQ(patch.font.pixel_height, 11);
  const ui::testing::ControlSeen first = See(form.first, form);
  EXPECT_FALSE(first.font.bold);
  EXPECT_FALSE(first.font.underline);

  // The captions really show in those colours; a button of the form's font
  // shows neither.
  EXPECT_TRUE(ui::testing::ShowsColour(form.patch, ui::clBlue, 24));
  EXPECT_TRUE(ui::testing::ShowsColour(form.first, ui::clTeal, 24));
  // These two must fail to find the colours; otherwise the matches above could come from something
  // that every button paints.
  EXPECT_FALSE(ui::testing::ShowsColour(form.second, ui::clTeal, 24));
  EXPECT_FALSE(ui::testing::ShowsColour(form.second, ui::clBlue, 24));
}

TEST_F(ControlsTest, ButtonAtItsBoundsWithATabStopAndNoDefault) {
  // The form is not shown in this test. Subtracting the client origin turns screen positions into
  // form coordinates, wherever the window lies.
  const ui::Bounds client = ui::testing::ClientScreenBounds(form);
  const ui::Bounds on_screen = ui::testing::ScreenBounds(form.first);
  EXPECT_EQ(on_screen.left - client.left, 40);
  EXPECT_EQ(on_screen.top - client.top, 40);
  EXPECT_EQ(on_screen.width, 290);
  EXPECT_EQ(on_screen.height, 25);
  for (const ui::Button* button : {&form.first, &form.second, &form.patch}) {
    SCOPED_TRACE(button->Name());
    const ui::testing::ControlSeen seen = See(*button, form);
    EXPECT_TRUE(seen.on_form);
    EXPECT_TRUE(seen.tab_stop);
    EXPECT_TRUE(seen.takes_focus);
    EXPECT_FALSE(seen.default_button);
  }
}

TEST_F(ControlsTest, TabWalksTheButtonsInCreationOrderAndWraps) {
  ShowAndWait(form);
  // The walk has to start from the first button, and an active window alone does not prove that
  // the focus has arrived there.
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return form.first.Focused(); }));
  // The last step returns to the first button, which checks the wrap; the labels are passed over.
  for (const ui::Button* next : {&form.second, &form.patch, &form.first}) {
    ASSERT_TRUE(ui::testing::PressKey(ui::testing::Key::kTab));
    EXPECT_TRUE(next->Focused()) << "expected " << next->Name();
  }
}

TEST_F(ControlsTest, ShiftTabWalksTheButtonsBackAndWraps) {
  ShowAndWait(form);
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return form.first.Focused(); }));
  for (const ui::Button* next : {&form.patch, &form.second, &form.first}) {
    ASSERT_TRUE(ui::testing::PressShiftTab());
    EXPECT_TRUE(next->Focused()) << "expected " << next->Name();
  }
}

TEST_F(ControlsTest, FirstButtonHasTheFocusAfterShowing) {
  ShowAndWait(form);
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return form.first.Focused(); }, 2000));
  EXPECT_FALSE(form.second.Focused());
}

TEST_F(ControlsTest, ButtonCaptionWithoutAcceleratorAndAsAccessibleName) {
  form.second.SetCaption("&End & more");
  const ui::testing::ControlSeen seen = See(form.second, form);
  EXPECT_EQ(seen.text, "&End & more");
  EXPECT_FALSE(seen.accelerator);
  EXPECT_TRUE(seen.literal);
  EXPECT_EQ(seen.accessible_name, "&End & more");
  form.second.SetCaption("Bitte warten!");
  EXPECT_EQ(See(form.second, form).accessible_name, "Bitte warten!");
}

TEST_F(ControlsTest, NewButtonCaptionIsPaintedBeforeTheHandlerGoesOn) {
  ShowAndWait(form);
  ui::testing::PaintCounter paints(form.patch);
  // Stays at -1 if the handler never runs, so the check below fails in that case too.
  int paints_when_caption_set = -1;
  form.patch.OnClick([&] {
    form.patch.SetCaption("Bitte warten!");
    // Read inside the handler, because a paint that came after it returned would not show that the
    // caption was painted at once.
    paints_when_caption_set = paints.Count();  // no event loop has run since
  });
  form.patch.Click();
  EXPECT_GE(paints_when_caption_set, 1);
  EXPECT_EQ(See(form.patch, form).text, "Bitte warten!");
}

TEST_F(ControlsTest, ClickRunsTheHandler) {
  ShowAndWait(form);
  int clicks = 0;
  form.first.OnClick([&] { ++clicks; });
  form.first.Click();
  ui::testing::ClickWithTheMouse(form.first);
  // One click from code and one from the mouse, each running the handler exactly once. Nothing
  // waits here, so both must have taken effect by the time their calls return.
  EXPECT_EQ(clicks, 2);
}

TEST_F(ControlsTest, LabelPlainOneLineWithoutFocusInTheFormsFont) {
  const ui::testing::ControlSeen seen = See(form.line1, form);
  EXPECT_TRUE(seen.on_form);
  EXPECT_TRUE(seen.literal);
  EXPECT_FALSE(seen.wraps);
  EXPECT_FALSE(seen.takes_focus);
  EXPECT_FALSE(seen.tab_stop);
  EXPECT_EQ(seen.font.pixel_height, 11);
  EXPECT_EQ(seen.text, "Label1");
}

TEST_F(ControlsTest, LabelSizedToItsTextFromItsLeftTop) {
  const std::string text = "3. Der ausgewaehlte Patch wird erst durch das anklicken";
  form.line1.SetCaption(text);
  const ui::Bounds after = form.line1.GetBounds();
  const ui::testing::ControlSeen seen = See(form.line1, form);
  EXPECT_EQ(after.left, 42);
  EXPECT_EQ(after.top, 328);
  // The label may be at most 4 pixels wider than its text: for a text of 270 pixels, widths from
  // 270 to 274 pass.
  EXPECT_GE(after.width, seen.text_width);
  EXPECT_LE(after.width, seen.text_width + 4);
  EXPECT_GE(after.height, seen.font.pixel_height);
  EXPECT_LT(after.height, 2 * seen.line_height) << "one line";
  EXPECT_EQ(seen.text, text);
  EXPECT_EQ(seen.accessible_name, text);
  form.line1.SetCaption("");
  const ui::Bounds empty = form.line1.GetBounds();
  EXPECT_EQ(empty.left, 42);
  EXPECT_EQ(empty.top, 328);
  EXPECT_LT(empty.width, after.width);
}

TEST_F(ControlsTest, LabelRefitsWhenTheFormFontGrows) {
  // The label has no font of its own, so it must take the form's new font and refit without its
  // caption being set again.
  const int before = form.line1.GetBounds().height;
  ui::Font large;
  large.pixel_height = 30;
  form.SetFont(large);
  EXPECT_GT(form.line1.GetBounds().height, before);
}

TEST_F(ControlsTest, MarkupAndAmpersandsInALabelAreShownLiterally) {
  for (const std::string text : {"<img src=/etc/passwd><b>x</b>", "A&B && &C",
                                 "Stra\xC3\x9F"
                                 "e \xE2\x82\xAC"}) {
    SCOPED_TRACE(text);
    form.line1.SetCaption(text);
    const ui::testing::ControlSeen seen = See(form.line1, form);
    EXPECT_TRUE(seen.literal);
    EXPECT_EQ(seen.text, text);
    EXPECT_FALSE(seen.accelerator);
    // As rich text the image tag would take no room for its text: the width
    // is that of the literal characters.
    EXPECT_GE(form.line1.GetBounds().width, seen.text_width);
  }
}

}  // namespace
