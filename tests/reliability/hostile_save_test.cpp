// A hostile environment through the "Patchbutton" on real files: X0.SAV
// locked by another process or read-only for this user, and typed amounts
// that no integer conversion takes, which Qt's own query and error box must
// show exactly as typed and as plain text.
// Which open fails with which code is proven in
// tests/patch/save_file_posix_test.cpp; a save changed at a box in
// tests/patch/search_test.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "patch/save_file.h"
#include "tests/app/app_environment.h"
#include "tests/framework/support/modal_driver.h"
#include "tests/framework/support/scripted_dialog_service.h"
#include "tests/patch/support/posix_process.h"
#include "tests/patch/support/save_builder.h"
#include "tests/patch/support/temp_dir.h"
#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

using patch::testing::InChild;
using patch::testing::Lock;
using patch::testing::LockHolder;
using patch::testing::SaveBuilder;
using patch::testing::TempDir;
using ui::testing::ShownDialog;
using Kind = ShownDialog::Kind;

// ---------------------------------------------------------------------------
// A save that another process holds, or that this user may not write.

class HeldSaveTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    save_ = SaveBuilder::Random(50000, 7).Bytes();
    TempDir::WriteFile(patch::kSaveFileName, save_);
  }
  // A run of patch point 2 refused at the open with `box`. (Every patch
  // point opens the save by the same call: form1_handlers_test.cpp.)
  void ExpectRefused(const std::string& box) {
    form->Button2.Click();
    dialogs.Clear();
    form->Button12.Click();
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    EXPECT_EQ(dialogs.Shown()[0], (ShownDialog{Kind::kError, Title(), box, {}}));
    EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");
    EXPECT_FALSE(State().SaveFile.IsOpen());
    EXPECT_EQ(TempDir::ReadFile(patch::kSaveFileName), save_);
  }
  std::vector<uint8_t> save_;
};

TEST_F(HeldSaveTest, LockedByAnotherProcessIsASharingViolationUntilReleased) {
  for (auto lock : {Lock::kFlockExclusive, Lock::kWriteLock}) {
    SCOPED_TRACE(lock == Lock::kFlockExclusive ? "flock LOCK_EX" : "fcntl F_WRLCK");
    LockHolder holder(patch::kSaveFileName, lock);
    ASSERT_TRUE(holder.locked());
    ExpectRefused("I/O error 32.");
    holder.Release();
    // Released: the same patch point opens and closes the save again.
    dialogs.Clear();
    form->Button12.Click();
    EXPECT_TRUE(dialogs.Shown().empty());
    EXPECT_EQ(form->Button12.Caption(), "0 Treffer");
  }
}

TEST_F(HeldSaveTest, ReadOnlySaveIsAccessDeniedForAnotherUserThanRoot) {
  ASSERT_EQ(::chmod(patch::kSaveFileName, 0444), 0);
  const std::string outcome = InChild([this]() -> std::string {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return "cannot become nobody";
    ExpectRefused("File access denied.");
    return HasFailure() ? "another outcome (see the child's output)" : "refused";
  });
  EXPECT_EQ(outcome, "refused") << "the child ran as nobody";
  EXPECT_EQ(TempDir::ReadFile(patch::kSaveFileName), save_);
}

// ---------------------------------------------------------------------------
// Typed amounts that are no integer, through Qt's own query and message box:
// the text typed into the field comes back in the box's label exactly as
// typed, shown as plain text; the save is closed and unchanged.

struct Typed {
  const char* name;
  std::string text;
};

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

const Typed kTyped[] = {
    {"255_characters", Repeat("9", 200) + Repeat("Ω", 54) + "."},
    {"euro_sign_inside_cp1252", "100€"},
    {"greek_omega", "12Ω34"},
    {"emoji", "😀"},
    {"cjk", "金額一二三"},
    {"tab", "12\t34"},
    {"control_a", "\x01"},
    {"carriage_return", "1234567\r"},
    {"img_markup", "<img src=/etc/passwd>"},
    {"bold_markup_around_digits", "<b>1234567</b>"},
};

std::string RefusalBox(const std::string& typed) { return "'" + typed + "' is not a valid integer value."; }

void PrintTo(const Typed& typed, std::ostream* out) { *out << typed.name; }

class TypedAmountTest : public WindowTest, public ::testing::WithParamInterface<Typed> {};

TEST_P(TypedAmountTest, QtErrorBoxShowsItAsPlainText) {
  const std::vector<uint8_t> save = SaveBuilder::Random(50000, 3).Bytes();
  TempDir::WriteFile(patch::kSaveFileName, save);
  app_testing::TestApplication().SetDialogs(nullptr);  // the real dialogs
  const QString typed = QString::fromStdString(GetParam().text);
  ASSERT_EQ(typed.toStdString(), GetParam().text);

  QString field_text, box_text, label_text;
  Qt::TextFormat box_format = Qt::AutoText, label_format = Qt::AutoText;
  ui::testing::ModalDriver driver;
  driver.Expect("Abfrage", [&](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>("edit");
    auto* ok = dialog->findChild<QPushButton*>("ok");
    if (edit == nullptr || ok == nullptr) {
      dialog->close();
      return;
    }
    edit->setText(typed);
    field_text = edit->text();
    ok->click();
  });
  driver.Expect(QString::fromStdString(Title()), [&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (box == nullptr) {
      dialog->close();
      return;
    }
    box_text = box->text();
    box_format = box->textFormat();
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
      label_text = label->text();
      label_format = label->textFormat();
    }
    box->button(QMessageBox::Ok)->click();
  });
  form->Button1.Click();
  form->Button12.Click();

  EXPECT_TRUE(driver.AllHandled());
  EXPECT_TRUE(driver.Problems().isEmpty()) << driver.Problems().join("; ").toStdString();
  EXPECT_EQ(field_text, typed);
  const QString expected = QString::fromStdString(RefusalBox(GetParam().text));
  EXPECT_EQ(box_text, expected);
  EXPECT_EQ(box_format, Qt::PlainText);
  EXPECT_EQ(label_text, expected);
  EXPECT_EQ(label_format, Qt::PlainText);
  EXPECT_EQ(form->Button12.Caption(), "Bitte warten!");
  EXPECT_FALSE(State().SaveFile.IsOpen());
  EXPECT_EQ(TempDir::ReadFile(patch::kSaveFileName), save);
}

INSTANTIATE_TEST_SUITE_P(Amounts, TypedAmountTest, ::testing::ValuesIn(kTyped),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability
