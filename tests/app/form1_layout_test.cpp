// The main window as created, against the layout table.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "tests/app/app_environment.h"
#include "framework/qt/qt_testing.h"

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

std::map<std::string, QWidget*> ControlsByName(TForm1& f) {
  std::map<std::string, QWidget*> controls;
  for (ui::Button* b : {&f.Button1, &f.Button2, &f.Button3, &f.Button4, &f.Button5, &f.Button6,
                        &f.Button7, &f.Button8, &f.Button9, &f.Button10, &f.Button11, &f.Button12,
                        &f.Button13, &f.Button14, &f.Button15, &f.Button16, &f.Button17,
                        &f.Button18, &f.Button19, &f.Button20, &f.Button21, &f.Button22}) {
    controls[b->Name()] = static_cast<QWidget*>(ui::testing::Native(*b));
  }
  for (ui::Label* l : {&f.Label1, &f.Label2, &f.Label3, &f.Label4, &f.Label5, &f.Label6, &f.Label7}) {
    controls[l->Name()] = static_cast<QWidget*>(ui::testing::Native(*l));
  }
  return controls;
}

QWidget* Window(TForm1& f) { return ui::testing::Native(f); }

TEST_F(FormTest, EveryControlStandsAsTheLayoutSays) {
  auto controls = ControlsByName(*form);
  ASSERT_EQ(controls.size(), std::size(kLayout));
  for (const ControlRow& row : kLayout) {
    SCOPED_TRACE(row.name);
    QWidget* w = controls.at(row.name);
    EXPECT_EQ(w->parentWidget(), Window(*form));
    EXPECT_EQ(w->x(), row.left);
    EXPECT_EQ(w->y(), row.top);
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(row.tab_order >= 0, true);
      EXPECT_EQ(w->width(), row.width);
      EXPECT_EQ(w->height(), row.height);
      EXPECT_EQ(button->text().toStdString(), row.caption);
      EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus);
      EXPECT_FALSE(button->isDefault());
      EXPECT_FALSE(button->autoDefault());
    } else {
      auto* label = qobject_cast<QLabel*>(w);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(row.tab_order, -1);
      EXPECT_EQ(label->text().toStdString(), row.caption);
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
      EXPECT_FALSE(label->wordWrap());
    }
  }
}

TEST_F(FormTest, TabOrderFollowsTheLayout) {
  auto controls = ControlsByName(*form);
  std::vector<QWidget*> expected(22);
  for (const ControlRow& row : kLayout)
    if (row.tab_order >= 0) expected[row.tab_order] = controls.at(row.name);

  std::vector<QWidget*> chain;
  QWidget* w = expected[0];
  do {
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != expected[0] && chain.size() < 100);
  EXPECT_EQ(chain, expected);
}

TEST_F(FormTest, WindowCaptionColoursAndFonts) {
  QWidget* window = Window(*form);
  const std::string caption = window->windowTitle().toStdString();
  EXPECT_EQ(caption, "X-BTF V1.0/1/2/3de" + std::string(30, ' ') + "File: X0.SAV");
  EXPECT_EQ(caption.size(), 60u);
  EXPECT_EQ(window->palette().color(window->backgroundRole()), QColor(128, 128, 0));
  EXPECT_TRUE(window->autoFillBackground());
  EXPECT_EQ(window->font().pixelSize(), 11);

  auto controls = ControlsByName(*form);
  const QFont teal = controls.at("Button1")->font();
  EXPECT_FALSE(teal.bold());
  EXPECT_FALSE(teal.underline());
  EXPECT_EQ(form->Button1.GetFont().color, ui::clTeal);
  const QFont blue = controls.at("Button12")->font();
  EXPECT_TRUE(blue.bold());
  EXPECT_TRUE(blue.underline());
  EXPECT_EQ(blue.pixelSize(), 11);
  EXPECT_EQ(form->Button12.GetFont().color, ui::clBlue);
  EXPECT_EQ(form->Button2.GetFont(), form->GetFont());
}

TEST_F(FormTest, ShownCentredWithTheHelpTextAndButton1Focused) {
  form->Show();
  QWidget* window = Window(*form);
  for (int i = 0; i < 100 && !window->isActiveWindow(); ++i) QApplication::processEvents();
  ASSERT_TRUE(window->isActiveWindow());

  // No window manager here: the outer size is the client size.
  EXPECT_EQ(window->frameGeometry().size(), QSize(643, 472));
  const QRect screen = window->screen()->geometry();
  EXPECT_EQ(window->frameGeometry().left(), std::max(0, (screen.width() - 643) / 2));
  EXPECT_EQ(window->frameGeometry().top(), std::max(0, (screen.height() - 472) / 2));
  for (const ControlRow& row : kLayout) {
    QWidget* w = ControlsByName(*form).at(row.name);
    EXPECT_TRUE(window->rect().contains(w->geometry())) << row.name;
  }

  EXPECT_EQ(form->Label1.Caption(), "  BEDIENUNGS- HILFE!");
  EXPECT_EQ(form->Label6.Caption(), "   des Patchbutton ausgefuehrt!");
  EXPECT_EQ(form->Button12.Caption(), "Patchbutton");
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 0);
  EXPECT_TRUE(form->Button1.Focused());
}

}  // namespace
