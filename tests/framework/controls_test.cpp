// Form, Button and Label as Qt widgets: geometry, frame, colours, fonts,
// focus, captions shown literally.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#include "framework/application.h"
#include "framework/controls.h"
#include "framework/qt/qt_support.h"
#include "framework/qt/qt_testing.h"

namespace {

using ui::testing::Native;

// A small form as the program builds its own: outer size, colour and font
// first, then labels and buttons.
class SampleForm : public ui::Form {
 public:
  SampleForm() {
    SetCaption("Sample");
    SetOuterSize(643, 472);
    SetColor(ui::clOlive);
    SetFont(ui::Font{});
  }
  ui::Label line1{*this, "Label1", {42, 328, 32, 13}, "Label1"};
  ui::Label blanks{*this, "Label2", {42, 344, 32, 13}, "      "};
  ui::Button first{*this, "Button1", {40, 40, 290, 25}, "Geld auf 16843009 patchen."};
  ui::Button second{*this, "Button2", {40, 72, 290, 25}, "Button 2"};
  ui::Button patch{*this, "Button12", {544, 328, 81, 113}, "Patchbutton"};
};

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::Application::Instance().SetActiveFormRecord(nullptr); }
  void TearDown() override { ui::Application::Instance().SetActiveFormRecord(nullptr); }
  SampleForm form;
};

bool NearColour(QRgb pixel, QColor colour, int tolerance) {
  return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
         std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

TEST_F(ControlsTest, ShownCentredWithTheOuterSizeAndASizeableFrame) {
  form.Show();
  QWidget* window = Native(form);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // The frame that the window system reports (offscreen: 2 pixels each
  // side; none under X11 without a window manager) comes off the client.
  EXPECT_EQ(window->frameGeometry().size(), QSize(643, 472));
  const QMargins frame = window->windowHandle()->frameMargins();
  EXPECT_EQ(window->size(), QSize(643 - frame.left() - frame.right(), 472 - frame.top() - frame.bottom()));
  const QRect screen = window->screen()->geometry();
  EXPECT_EQ(window->frameGeometry().topLeft(),
            QPoint(screen.x() + std::max(0, (screen.width() - 643) / 2),
                   screen.y() + std::max(0, (screen.height() - 472) / 2)));
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_NE(window->minimumSize(), window->maximumSize()) << "the frame is sizeable";
}

TEST_F(ControlsTest, LargerThanTheScreenPlacedAtTheOrigin) {
  ui::Form big;
  big.SetOuterSize(5000, 4000);
  big.Show();
  QWidget* window = Native(big);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->frameGeometry().topLeft(), window->screen()->geometry().topLeft());
}

TEST_F(ControlsTest, OuterSizeNeverCutsOffAControl) {
  ui::Form small;
  ui::Button far{small, "Far", {500, 400, 100, 50}, "far"};
  small.SetOuterSize(300, 200);
  small.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Native(small)));
  EXPECT_GE(Native(small)->width(), 600);
  EXPECT_GE(Native(small)->height(), 450);
}

TEST_F(ControlsTest, CaptionShownLiterally) {
  form.SetCaption("X-BTF [*] <b>File</b>");
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Native(form)));
  EXPECT_EQ(Native(form)->windowHandle()->title(), QStringLiteral("X-BTF [*] <b>File</b>"));
  EXPECT_EQ(form.Caption(), "X-BTF [*] <b>File</b>");
}

TEST_F(ControlsTest, BackgroundFillsTheFormAndShowsThroughTheLabels) {
  QWidget* window = Native(form);
  EXPECT_TRUE(window->autoFillBackground());
  EXPECT_EQ(window->palette().color(QPalette::Window), QColor(128, 128, 0));
  const QImage image = window->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const QRect blanks = Native(form.blanks)->geometry();
  ASSERT_GT(blanks.width(), 0);
  const QPoint inside_label = blanks.center() * ratio;
  EXPECT_EQ(QColor(image.pixel(inside_label)), QColor(128, 128, 0));
  EXPECT_EQ(QColor(image.pixel(QPoint(2, 2) * ratio)), QColor(128, 128, 0));
}

TEST_F(ControlsTest, FormFontIsEightPointSansUsedByEveryControlWithoutItsOwn) {
  const QFont font = Native(form)->font();
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_FALSE(font.bold());
  // "MS Sans Serif" is not installed here: a sans-serif face stands in.
  const QString stand_in = QFontInfo(font).family();
  EXPECT_TRUE(stand_in == "Liberation Sans" || stand_in == "DejaVu Sans") << stand_in.toStdString();
  for (QWidget* control : {static_cast<QWidget*>(Native(form.line1)), static_cast<QWidget*>(Native(form.second))}) {
    EXPECT_EQ(control->font().pixelSize(), 11) << control->objectName().toStdString();
    EXPECT_EQ(QFontInfo(control->font()).family(), stand_in);
  }
  EXPECT_EQ(form.second.GetFont(), ui::Font{});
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
  ui::Font form_font;
  form_font.pixel_height = 11;
  form.SetFont(form_font);

  QPushButton* patch = Native(form.patch);
  EXPECT_TRUE(patch->font().bold());
  EXPECT_TRUE(patch->font().underline());
  EXPECT_EQ(patch->font().pixelSize(), 11);
  EXPECT_EQ(patch->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
  EXPECT_EQ(form.patch.GetFont(), blue);
  QPushButton* first = Native(form.first);
  EXPECT_FALSE(first->font().bold());
  EXPECT_EQ(first->palette().color(QPalette::ButtonText), QColor(0, 128, 128));

  // The style draws the caption in that colour.
  const auto shows_colour = [](QWidget* widget, QColor colour) {
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (NearColour(image.pixel(x, y), colour, 24)) return true;
    return false;
  };
  EXPECT_TRUE(shows_colour(patch, QColor(0, 0, 255)));
  EXPECT_TRUE(shows_colour(first, QColor(0, 128, 128)));
}

TEST_F(ControlsTest, ButtonAtItsBoundsWithATabStopAndNoDefault) {
  QPushButton* first = Native(form.first);
  EXPECT_EQ(first->geometry(), QRect(40, 40, 290, 25));
  EXPECT_EQ(form.first.GetBounds(), (ui::Bounds{40, 40, 290, 25}));
  EXPECT_EQ(first->focusPolicy(), Qt::StrongFocus);
  EXPECT_FALSE(first->isDefault());
  EXPECT_FALSE(first->autoDefault());
  EXPECT_EQ(first->nextInFocusChain(), Native(form.second)) << "tab order is creation order";
  EXPECT_EQ(Native(form.second)->nextInFocusChain(), Native(form.patch));
}

TEST_F(ControlsTest, FirstButtonHasTheFocusAfterShowing) {
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Native(form)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.first.Focused(); }, 2000));
  EXPECT_FALSE(form.second.Focused());
}

TEST_F(ControlsTest, ButtonCaptionWithoutAcceleratorAndAsAccessibleName) {
  form.second.SetCaption("&End & more");
  QPushButton* second = Native(form.second);
  EXPECT_EQ(second->text(), QStringLiteral("&&End && more"));
  EXPECT_TRUE(QKeySequence::mnemonic(second->text()).isEmpty());
  EXPECT_EQ(form.second.Caption(), "&End & more");
  EXPECT_EQ(second->accessibleName(), QStringLiteral("&End & more"));
  form.second.SetCaption("Bitte warten!");
  EXPECT_EQ(second->accessibleName(), QStringLiteral("Bitte warten!"));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

TEST_F(ControlsTest, NewButtonCaptionIsPaintedBeforeTheHandlerGoesOn) {
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Native(form)));
  PaintCounter paints(Native(form.patch));
  int paints_when_caption_set = -1;
  form.patch.OnClick([&] {
    form.patch.SetCaption("Bitte warten!");
    paints_when_caption_set = paints.count;  // no event loop has run since
  });
  form.patch.Click();
  EXPECT_GE(paints_when_caption_set, 1);
  EXPECT_EQ(Native(form.patch)->text(), QStringLiteral("Bitte warten!"));
}

TEST_F(ControlsTest, ClickRunsTheHandler) {
  int clicks = 0;
  form.first.OnClick([&] { ++clicks; });
  form.first.Click();
  QTest::mouseClick(Native(form.first), Qt::LeftButton);
  EXPECT_EQ(clicks, 2);
}

TEST_F(ControlsTest, LabelPlainOneLineWithoutFocusInTheFormsColours) {
  QLabel* label = Native(form.line1);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_FALSE(label->wordWrap());
  EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(label->autoFillBackground());
  EXPECT_EQ(label->font().pixelSize(), 11);
}

TEST_F(ControlsTest, LabelSizedToItsTextFromItsLeftTop) {
  QLabel* label = Native(form.line1);
  const std::string text = "3. Der ausgewaehlte Patch wird erst durch das anklicken";
  form.line1.SetCaption(text);
  const QRect after = label->geometry();
  EXPECT_EQ(after.topLeft(), QPoint(42, 328));
  EXPECT_GE(after.width(), label->fontMetrics().horizontalAdvance(QString::fromStdString(text)));
  EXPECT_LE(after.width(), label->fontMetrics().horizontalAdvance(QString::fromStdString(text)) + 4);
  EXPECT_GE(after.height(), label->fontMetrics().height());
  EXPECT_EQ(label->accessibleName(), QString::fromStdString(text));
  form.line1.SetCaption("");
  EXPECT_EQ(label->pos(), QPoint(42, 328));
  EXPECT_LT(label->width(), after.width());
  EXPECT_EQ(form.line1.Caption(), "");
}

TEST_F(ControlsTest, LabelRefitsWhenTheFormFontGrows) {
  const int before = Native(form.line1)->height();
  ui::Font large;
  large.pixel_height = 30;
  form.SetFont(large);
  EXPECT_GT(Native(form.line1)->height(), before);
}

TEST_F(ControlsTest, MarkupInALabelIsShownLiterally) {
  const std::string markup = "<img src=/etc/passwd><b>x</b>";
  form.line1.SetCaption(markup);
  QLabel* label = Native(form.line1);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), QString::fromStdString(markup));
  // As rich text the image tag would take no room for its text: the width
  // is that of the literal characters.
  EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(QString::fromStdString(markup)));
}

}  // namespace
