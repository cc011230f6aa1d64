// The window without a mouse, and its texts at any pixel density.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <vector>

#include "tests/app/app_environment.h"
#include "framework/qt/qt_testing.h"

namespace {

using app_testing::FormTest;

class KeyboardTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    form->Show();
    QWidget* window = ui::testing::Native(*form);
    for (int i = 0; i < 200 && !window->isActiveWindow(); ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(window->isActiveWindow());
    for (int i = 0; i < 200 && QApplication::focusWidget() == nullptr; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_NE(QApplication::focusWidget(), nullptr);
  }

  // A key pressed on whatever has the focus, as the keyboard would.
  static void Press(Qt::Key key) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key);
  }

  std::vector<ui::Button*> TabOrder() {
    TForm1& f = *form;
    return {&f.Button1,  &f.Button2,  &f.Button3,  &f.Button4,  &f.Button5,  &f.Button6,
            &f.Button7,  &f.Button8,  &f.Button9,  &f.Button10, &f.Button11, &f.Button12,
            &f.Button13, &f.Button14, &f.Button15, &f.Button16, &f.Button17, &f.Button18,
            &f.Button19, &f.Button20, &f.Button21, &f.Button22};
  }
};

TEST_F(KeyboardTest, TabWalksTheButtonsInOrderAndWrapsAround) {
  std::vector<ui::Button*> order = TabOrder();
  order.push_back(&form->Button1);
  ASSERT_TRUE(order[0]->Focused());
  for (size_t i = 1; i < order.size(); ++i) {
    Press(Qt::Key_Tab);
    EXPECT_TRUE(order[i]->Focused()) << "after " << i << " Tab presses, expected "
                                     << order[i]->Name();
  }
}

TEST_F(KeyboardTest, SpacePressesTheFocusedButton) {
  Press(Qt::Key_Space);
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 1);
  EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");

  for (int i = 0; i < 21; ++i) Press(Qt::Key_Tab);
  ASSERT_TRUE(form->Button22.Focused());
  Press(Qt::Key_Space);
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 0);
  EXPECT_EQ(form->Label1.Caption(), "Patchprogramm für X beyond the Frontier.");
}

TEST_F(KeyboardTest, EveryControlIsNamedForScreenReadersByItsCaption) {
  form->Button1.Click();
  for (ui::Button* button : TabOrder()) {
    auto* widget = static_cast<QWidget*>(ui::testing::Native(*button));
    EXPECT_EQ(widget->accessibleName().toStdString(), button->Caption()) << button->Name();
  }
  for (ui::Label* label : {&form->Label1, &form->Label4, &form->Label7}) {
    auto* widget = static_cast<QWidget*>(ui::testing::Native(*label));
    EXPECT_EQ(widget->accessibleName().toStdString(), label->Caption()) << label->Name();
  }
}

// No caption is cut: every text fits its control, for each of the three
// contents of the description lines.
TEST_F(KeyboardTest, NoTextIsCut) {
  auto fits = [](QWidget* widget, const QString& text) {
    return widget->fontMetrics().horizontalAdvance(text) <= widget->width();
  };
  for (ui::Button* button : TabOrder()) {
    auto* widget = ui::testing::Native(*button);
    EXPECT_TRUE(fits(widget, widget->text())) << button->Name();
  }
  for (auto show : {&TForm1::Button21Click, &TForm1::Button22Click, &TForm1::Button1Click}) {
    (form.get()->*show)();
    for (ui::Label* label : {&form->Label1, &form->Label2, &form->Label3, &form->Label4,
                             &form->Label5, &form->Label6, &form->Label7}) {
      auto* widget = ui::testing::Native(*label);
      EXPECT_TRUE(fits(widget, widget->text())) << label->Name() << ": " << label->Caption();
      EXPECT_LE(widget->geometry().right(), 543) << "runs into the Patchbutton: " << label->Caption();
    }
  }
}

}  // namespace
