// Forms and controls may be destroyed in any order. Guards the fault where a
// control destroyed after its form (created outside the form's class, or
// still held when Application::Run() destroyed every form) used the form's
// freed insides: a use-after-free on Win32, where only a crash or the heap
// checker shows it (AddressSanitizer sees the Qt side).
#include <gtest/gtest.h>

#include <memory>

#include "framework/application.h"
#include "framework/controls.h"
#include "framework/testing.h"

namespace {

TEST(Lifetime, ControlsOutlivingTheirFormStayUsableAndSilent) {
  auto form = std::make_unique<ui::Form>();
  ui::Font own;
  own.bold = true;
  auto button = std::make_unique<ui::Button>(*form, "Button1", ui::Bounds{40, 40, 290, 25}, "first");
  auto label = std::make_unique<ui::Label>(*form, "Label1", ui::Bounds{42, 328, 32, 13}, "Label1");
  button->SetFont(own);
  int clicks = 0;
  button->OnClick([&] { ++clicks; });
  form->Show();
  ui::testing::ProcessEvents();

  form.reset();
  ui::testing::ProcessEvents();

  button->SetCaption("after");
  label->SetCaption("after");
  button->SetFont(ui::Font{});
  button->Click();
  EXPECT_EQ(clicks, 0) << "no native button left to click";
  EXPECT_FALSE(button->Focused());
  EXPECT_EQ(button->Caption(), "after");
  EXPECT_EQ(label->Caption(), "after");
  EXPECT_EQ(button->GetFont(), ui::Font{});
  EXPECT_EQ(button->GetBounds(), ui::Bounds{});
  EXPECT_EQ(label->GetBounds(), ui::Bounds{});
  EXPECT_EQ(ui::testing::ScreenBounds(*button), ui::Bounds{});
  button.reset();
  label.reset();
  ui::testing::ProcessEvents();
}

TEST(Lifetime, ControlsGoingFirstLeaveTheFormWorking) {
  ui::Form form;
  auto first = std::make_unique<ui::Button>(form, "Button1", ui::Bounds{40, 40, 290, 25}, "first");
  ui::Button second(form, "Button2", ui::Bounds{40, 72, 290, 25}, "second");
  auto label = std::make_unique<ui::Label>(form, "Label1", ui::Bounds{42, 328, 32, 13}, "Label1");
  form.Show();
  ui::testing::ProcessEvents();
  first.reset();
  label.reset();
  ui::Font larger;
  larger.pixel_height = 22;
  form.SetFont(larger);  // reaches only the controls that are left
  EXPECT_EQ(second.GetFont(), larger);
  int clicks = 0;
  second.OnClick([&] { ++clicks; });
  second.Click();
  EXPECT_EQ(clicks, 1);
}

TEST(Lifetime, FormsOfTheApplicationGoAtTheEndOfRunWhileTheirControlsAreHeld) {
  ui::Application& app = ui::Application::Instance();
  ui::Form& main = app.CreateForm<ui::Form>();
  auto held = std::make_unique<ui::Button>(main, "Button1", ui::Bounds{40, 40, 290, 25}, "held");
  main.OnActivate([&app] { app.Halt(0); });
  EXPECT_EQ(app.Run(), 0);
  held->SetCaption("after the run");
  EXPECT_EQ(held->Caption(), "after the run");
  held.reset();
  app.SetActiveFormRecord(nullptr);
}

}  // namespace
