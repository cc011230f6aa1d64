// Qt backend only: how the framework sets up the Qt widgets behind the
// contract (palettes, focus policies, the focus chain, text formats) and
// its Qt helpers. These need the native QWidgets, so they run on Qt alone;
// what a person sees of the same is checked on every backend by the
// contract tests.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <QWindow>

#include "framework/controls.h"
#include "framework/qt/qt_support.h"
#include "framework/qt/qt_testing.h"
#include "framework/testing.h"
#include "tests/framework/support/probe.h"
#include "tests/framework/support/utf_rows.h"

namespace {

using ui::testing::Native;

class QtForm : public ui::Form {
 public:
  QtForm() {
    SetColor(ui::clOlive);
    SetFont(ui::Font{});
    ui::Font teal;
    teal.color = ui::clTeal;
    first.SetFont(teal);
    ui::Font blue;
    blue.color = ui::clBlue;
    blue.bold = blue.underline = true;
    patch.SetFont(blue);
  }
  ui::Label line1{*this, "Label1", {42, 328, 32, 13}, "Label1"};
  ui::Button first{*this, "Button1", {40, 40, 290, 25}, "first"};
  ui::Button second{*this, "Button2", {40, 72, 290, 25}, "second"};
  ui::Button patch{*this, "Button12", {544, 328, 81, 113}, "Patchbutton"};
};

TEST(QtWidgets, FormPaintsItsOwnOliveBackground) {
  const QtForm form;
  const QWidget* window = Native(form);
  EXPECT_TRUE(window->autoFillBackground());
  EXPECT_EQ(window->palette().color(QPalette::Window), QColor(128, 128, 0));
}

TEST(QtWidgets, ButtonColoursSitInTheTextRolesOfThePalette) {
  const QtForm form;
  EXPECT_EQ(Native(form.patch)->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
  EXPECT_EQ(Native(form.first)->palette().color(QPalette::ButtonText), QColor(0, 128, 128));
  EXPECT_EQ(Native(form.second)->palette().color(QPalette::ButtonText), QColor(0, 0, 0));
}

TEST(QtWidgets, ButtonsAreStrongFocusNeverDefaultInACreationOrderChain) {
  QtForm form;
  for (const ui::Button* button : {&form.first, &form.second, &form.patch}) {
    const QPushButton* widget = Native(*button);
    EXPECT_EQ(widget->focusPolicy(), Qt::StrongFocus) << button->Name();
    EXPECT_FALSE(widget->isDefault()) << button->Name();
    EXPECT_FALSE(widget->autoDefault()) << button->Name();
  }
  EXPECT_EQ(Native(form.first)->nextInFocusChain(), Native(form.second));
  EXPECT_EQ(Native(form.second)->nextInFocusChain(), Native(form.patch));
}

TEST(QtWidgets, AmpersandsAreDoubledSoThatNoMnemonicArises) {
  QtForm form;
  form.second.SetCaption("&End & more");
  EXPECT_EQ(Native(form.second)->text(), QStringLiteral("&&End && more"));
  EXPECT_TRUE(QKeySequence::mnemonic(Native(form.second)->text()).isEmpty());
}

TEST(QtWidgets, LabelIsPlainTextWithoutWrapOrFillOrFocus) {
  const QtForm form;
  const QLabel* label = Native(form.line1);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_FALSE(label->wordWrap());
  EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(label->autoFillBackground());
}

// The outer size is fitted again when the window system reports another
// frame, but only while nobody has resized the window: a size the person
// gave it stays. Here the window is taken off the screen and mapped again,
// moved meanwhile, as a window manager that restarts does: it has no frame
// while unmapped and gets one again once mapped.
TEST(QtWindow, AnotherFrameRefitsTheOuterSizeUnlessThePersonResized) {
  const struct {
    const char* name;
    bool resized_by_person;
  } rows[] = {
      {"not resized: fitted to the frame again", false},
      {"resized by the person: kept", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ui::Form form;
    form.SetOuterSize(400, 300);
    form.Show();
    QWidget* window = Native(form);
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return window->isVisible(); }));
    ui::testing::ProcessEvents();
    const QMargins frame = window->windowHandle()->frameMargins();
    ASSERT_FALSE(frame.isNull()) << "the window system reports a frame";
    const QSize fitted(400 - frame.left() - frame.right(), 300 - frame.top() - frame.bottom());
    ASSERT_EQ(window->size(), fitted);

    QSize expected = fitted;
    if (row.resized_by_person) {
      // As a person's drag of the frame: the window system resizes the window.
      expected = QSize(520, 390);
      window->windowHandle()->resize(expected);
      ASSERT_TRUE(ui::testing::WaitUntil([&] { return window->size() == expected; }));
    }
    window->hide();
    window->move(window->pos() + QPoint(16, 16));
    window->show();
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return window->isVisible(); }));
    ui::testing::Settle(50);
    EXPECT_EQ(window->size(), expected);
  }
}

TEST(QtSupport, WindowTitleDoublesQtsModifiedPlaceholder) {
  EXPECT_EQ(ui::qt::WindowTitleText("a [*] b"), QStringLiteral("a [*][*] b"));
  EXPECT_EQ(ui::qt::ButtonCaptionText("a&b"), QStringLiteral("a&&b"));
}

TEST(QtSupport, Utf8CrossesToQStringAndBackOrIsReplaced) {
  for (const auto& row : framework_testing::kWellFormedRows) {
    const QString wide = ui::qt::ToQString(row.utf8);
    EXPECT_EQ(wide.toStdU16String(), row.utf16) << row.name;
    EXPECT_EQ(ui::qt::FromQString(wide), row.utf8) << row.name;
  }
  for (const auto& row : framework_testing::kIllFormedRows) {
    const QString wide = ui::qt::ToQString(row.utf8);
    ASSERT_FALSE(wide.isEmpty()) << row.name;
    for (const QChar unit : wide) EXPECT_EQ(unit, QChar::ReplacementCharacter) << row.name;
  }
  EXPECT_EQ(ui::qt::ToQString("a\xFC"
                              "b"),
            QStringLiteral("a\uFFFDb"))
      << "the text around a bad byte stays";
  // Qt's own encoder writes an unpaired surrogate as one "?": replaced, not passed on.
  EXPECT_EQ(ui::qt::FromQString(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")), "a?b");
}

}  // namespace
