// Bad saves and a hostile environment, through the "Patchbutton" on real
// files: X0.SAV that is no regular file, missing, read-only, locked by
// another process or too large; a save that another program shortens while
// a patch run has it open; and typed amounts that no integer conversion
// takes, which the error box must show exactly as typed and as plain text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "patch/file_system.h"
#include "patch/save_file.h"
#include "patch/search.h"
#include "tests/app/app_environment.h"
#include "tests/framework/support/modal_driver.h"
#include "tests/framework/support/scripted_dialog_service.h"
#include "tests/patch/support/posix_process.h"
#include "tests/patch/support/save_builder.h"
#include "tests/patch/support/scoped_state.h"
#include "tests/patch/support/temp_dir.h"
#include "tests/reliability/hook_file_system.h"
#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using patch::testing::InChild;
using patch::testing::Lock;
using patch::testing::LockHolder;
using patch::testing::SaveBuilder;
using patch::testing::TempDir;
using ui::testing::ShownDialog;
using Kind = ShownDialog::Kind;

constexpr int64_t kOver2GiB = (int64_t{1} << 31) + 4096;

const ShownDialog kQuery{Kind::kQuery, "Abfrage", "Vorhandene Geldsumme ohne Komma:", ""};

// Size and allocated blocks of a file (or of what a link names, unfollowed).
struct FileFacts {
  int64_t size = -1;
  int64_t blocks = -1;
  bool operator==(const FileFacts&) const = default;
};
FileFacts Facts(const char* name) {
  struct stat st{};
  if (::lstat(name, &st) != 0) return {};
  return {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_blocks)};
}

// ---------------------------------------------------------------------------
// X0.SAV that the patch run must refuse at the open.

struct HostileSave {
  const char* name;
  std::function<void()> make;  // in the current (temporary) folder
  const char* box;
};

void Symlink(const char* target, const char* name) {
  ASSERT_EQ(::symlink(target, name), 0) << target << " <- " << name;
}

const HostileSave kHostileSaves[] = {
    {"missing", [] {}, "File not found."},
    {"folder", [] { fs::create_directory(patch::kSaveFileName); }, "File access denied."},
    {"fifo", [] { ASSERT_EQ(::mkfifo(patch::kSaveFileName, 0666), 0); }, "File access denied."},
    {"link_to_dev_zero", [] { Symlink("/dev/zero", patch::kSaveFileName); }, "File access denied."},
    {"link_to_dev_null", [] { Symlink("/dev/null", patch::kSaveFileName); }, "File access denied."},
    {"dangling_link", [] { Symlink("nowhere.sav", patch::kSaveFileName); }, "File not found."},
    {"link_loop",
     [] {
       Symlink("loop.sav", patch::kSaveFileName);
       Symlink(patch::kSaveFileName, "loop.sav");
     },
     "I/O error 1921."},
    {"sparse_over_2GiB",
     [] {
       const int fd = ::open(patch::kSaveFileName, O_CREAT | O_WRONLY, 0644);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(::ftruncate(fd, kOver2GiB), 0);
       ::close(fd);
     },
     "I/O error 223."},
};

void PrintTo(const HostileSave& save, std::ostream* out) { *out << save.name; }

class HostileSaveTest : public WindowTest, public ::testing::WithParamInterface<HostileSave> {};

TEST_P(HostileSaveTest, IsRefusedAtTheOpenWithAClearBoxAndNothingWritten) {
  GetParam().make();
  const std::vector<std::string> entries = FolderEntries();
  const FileFacts facts = Facts(patch::kSaveFileName);
  for (auto button : {&TForm1::Button1, &TForm1::Button2}) {
    (form.get()->*button).Click();
    dialogs.Clear();
    dialogs.AnswerQuery(kAmount);
    form->Button12.Click();
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    EXPECT_EQ(dialogs.Shown()[0], (ShownDialog{Kind::kError, Title(), GetParam().box, {}}));
    EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");
    EXPECT_FALSE(State().SaveFile.IsOpen());
    EXPECT_EQ(FolderEntries(), entries);  // nothing created, nothing removed
    EXPECT_EQ(Facts(patch::kSaveFileName), facts);
  }
}

INSTANTIATE_TEST_SUITE_P(Saves, HostileSaveTest, ::testing::ValuesIn(kHostileSaves),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A save that another process holds, or that this user may not write.

class HeldSaveTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    save_ = SaveBuilder::Random(50000, 7).Bytes();
    TempDir::WriteFile(patch::kSaveFileName, save_);
  }
  // A money patch and an empty patch point's run, each refused with `box`.
  void ExpectRefused(const std::string& box) {
    for (auto button : {&TForm1::Button1, &TForm1::Button2}) {
      (form.get()->*button).Click();
      dialogs.Clear();
      dialogs.AnswerQuery(kAmount);
      form->Button12.Click();
      ASSERT_EQ(dialogs.Shown().size(), 1u);
      EXPECT_EQ(dialogs.Shown()[0], (ShownDialog{Kind::kError, Title(), box, {}}));
      EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");
      EXPECT_FALSE(State().SaveFile.IsOpen());
    }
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
// A save that another program shortens while the patch run has it open.

std::vector<uint8_t> Prefix(std::vector<uint8_t> bytes, int64_t length) {
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

void CutSave(int64_t length) { fs::resize_file(patch::kSaveFileName, static_cast<uintmax_t>(length)); }

struct Layout {
  size_t size;
  std::function<void(SaveBuilder&)> place;
};
const Layout kStage1{810000, [](SaveBuilder& s) { s.Record(60000).Mirror(600000); }};
const Layout kStage2{900000, [](SaveBuilder& s) { s.Record(30000).Mirror(850000); }};
const Layout kStage3{810000, [](SaveBuilder& s) { s.Decoy(1000).Decoy(808000); }};

std::vector<uint8_t> Build(const Layout& layout) {
  SaveBuilder save = SaveBuilder::RandomAvoiding(layout.size, 99, {0x00});
  save.WithPattern(kPattern);
  layout.place(save);
  return save.Bytes();
}

struct Shortening {
  const char* name;
  const Layout* layout;
  enum class When { kAfterQuery, kAfterPositionBoxes, kBeforeWrites } when;
  int64_t cut_to;
  std::vector<std::string> boxes;  // information boxes before the error
  const char* error;
  std::vector<int64_t> written_copies;  // the copies the run goes on to write, in order
};

const Shortening kShortenings[] = {
    {"emptied_after_query", &kStage1, Shortening::When::kAfterQuery, 0, {}, "Read beyond end of file.", {}},
    {"cut_in_record_window_after_query",
     &kStage1,
     Shortening::When::kAfterQuery,
     60002,
     {},
     "Read beyond end of file.",
     {}},
    {"cut_in_mirror_window_after_query",
     &kStage1,
     Shortening::When::kAfterQuery,
     700000,
     {},
     "Read beyond end of file.",
     {}},
    {"cut_in_stage2_range_after_query",
     &kStage2,
     Shortening::When::kAfterQuery,
     840000,
     {patch::kStartStage2},
     "Read beyond end of file.",
     {}},
    // Stage 3 reads both copies again after its position boxes, before it
    // writes: a copy past the new end fails that read, and nothing is written.
    {"cut_in_second_copy_after_position_boxes",
     &kStage3,
     Shortening::When::kAfterPositionBoxes,
     808002,
     {patch::kStartStage2, patch::kStartStage3, "1te gefundene Patchadr: 1000", "2te gefundene Patchadr: 808000"},
     "Read beyond end of file.",
     {}},
    {"cut_before_first_copy_after_position_boxes",
     &kStage3,
     Shortening::When::kAfterPositionBoxes,
     900,
     {patch::kStartStage2, patch::kStartStage3, "1te gefundene Patchadr: 1000", "2te gefundene Patchadr: 808000"},
     "Read beyond end of file.",
     {}},
    {"stage1_cut_in_mirror_before_writes",
     &kStage1,
     Shortening::When::kBeforeWrites,
     600002,
     {},
     "I/O error 38.",
     {60000, 600000}},
    {"stage2_cut_before_record_before_writes",
     &kStage2,
     Shortening::When::kBeforeWrites,
     20000,
     {patch::kStartStage2},
     "I/O error 38.",
     {30000}},
};

void PrintTo(const Shortening& shortening, std::ostream* out) { *out << shortening.name; }

class ShortenedSaveTest : public WindowTest, public ::testing::WithParamInterface<Shortening> {};

TEST_P(ShortenedSaveTest, NeitherHangsNorWritesPastTheNewEnd) {
  const Shortening& s = GetParam();
  const std::vector<uint8_t> save = Build(*s.layout);
  TempDir::WriteFile(patch::kSaveFileName, save);

  int sizes_seen = 0;
  HookFileSystem hook(patch::SystemFileSystem(), [&](FileOp kind) {
    // The second size request is the first write's look at the file's end,
    // after the search.
    if (kind == FileOp::kSize && ++sizes_seen == 2 && s.when == Shortening::When::kBeforeWrites) {
      CutSave(s.cut_to);
    }
  });
  const patch::testing::ScopedFileSystem use_hook(State().SaveFile, hook);
  dialogs.while_shown = [&](const ShownDialog& shown) {
    if ((s.when == Shortening::When::kAfterQuery && shown.kind == Kind::kQuery) ||
        (s.when == Shortening::When::kAfterPositionBoxes && shown.text.starts_with(patch::kSecondPosition))) {
      CutSave(s.cut_to);
    }
  };

  form->Button1.Click();
  dialogs.AnswerQuery(kAmount);
  form->Button12.Click();

  std::vector<ShownDialog> expected{kQuery};
  for (const std::string& box : s.boxes) expected.push_back({Kind::kInformation, "Information", box, {}});
  expected.push_back({Kind::kError, Title(), s.error, {}});
  EXPECT_EQ(dialogs.Shown(), expected);
  EXPECT_EQ(form->Button12.Caption(), "Bitte warten!");
  EXPECT_FALSE(State().SaveFile.IsOpen());
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(patch::kSaveFileName)), s.cut_to);
  // The copies are written in order, each with one write of its four
  // bytes, until the first copy that does not lie wholly before the new
  // end: that write fails without writing, and nothing after it is written.
  std::vector<uint8_t> written = save;
  for (const int64_t q : s.written_copies) {
    if (q + 4 > s.cut_to) break;
    for (int64_t i = 0; i < 4; ++i) written[static_cast<size_t>(q + i)] = patch::PatchByte;
  }
  EXPECT_TRUE(TempDir::ReadFile(patch::kSaveFileName) == Prefix(written, s.cut_to));
}

INSTANTIATE_TEST_SUITE_P(Cuts, ShortenedSaveTest, ::testing::ValuesIn(kShortenings),
                         [](const auto& info) { return std::string(info.param.name); });

// The game saves again while stage 3's first position box is open: both
// copies now lie four bytes further on. Nothing is written, neither where
// the copies were nor where they are; the player is told the money was not
// found and the "Patchbutton" says "0 Treffer".
TEST_F(WindowTest, CopiesMovedWhileStage3ShowsThemAreNotPatched) {
  const std::vector<uint8_t> save = Build(kStage3);
  TempDir::WriteFile(patch::kSaveFileName, save);
  std::vector<uint8_t> moved = save;
  for (const int64_t p : {int64_t{1000}, int64_t{808000}}) {
    for (int64_t i = 0; i < 4; ++i) moved[static_cast<size_t>(p + i)] = 0xAA;
    for (int64_t i = 0; i < 4; ++i) moved[static_cast<size_t>(p + 4 + i)] = kPattern[static_cast<size_t>(i)];
  }
  dialogs.while_shown = [&](const ShownDialog& shown) {
    if (shown.text.starts_with(patch::kFirstPosition)) TempDir::WriteFile(patch::kSaveFileName, moved);
  };

  form->Button1.Click();
  dialogs.AnswerQuery(kAmount);
  form->Button12.Click();

  std::vector<ShownDialog> expected{kQuery};
  for (const char* box : {patch::kStartStage2, patch::kStartStage3, "1te gefundene Patchadr: 1000",
                          "2te gefundene Patchadr: 808000", patch::kNotFound}) {
    expected.push_back({Kind::kInformation, "Information", box, {}});
  }
  EXPECT_EQ(dialogs.Shown(), expected);
  EXPECT_EQ(form->Button12.Caption(), "0 Treffer");
  EXPECT_EQ(State().HitCount, 0);
  EXPECT_FALSE(State().SaveFile.IsOpen());
  EXPECT_TRUE(TempDir::ReadFile(patch::kSaveFileName) == moved) << "the moved save was written";
}

// ---------------------------------------------------------------------------
// Typed amounts that are no integer appear in the error box exactly as typed.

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

TEST_P(TypedAmountTest, ErrorBoxShowsTheTextExactlyAsTyped) {
  const std::vector<uint8_t> save = SaveBuilder::Random(50000, 3).Bytes();
  TempDir::WriteFile(patch::kSaveFileName, save);
  form->Button1.Click();
  dialogs.AnswerQuery(GetParam().text);
  form->Button12.Click();
  EXPECT_EQ(dialogs.Shown(),
            (std::vector<ShownDialog>{kQuery, {Kind::kError, Title(), RefusalBox(GetParam().text), {}}}));
  EXPECT_EQ(form->Button12.Caption(), "Bitte warten!");
  EXPECT_FALSE(State().SaveFile.IsOpen());
  EXPECT_EQ(TempDir::ReadFile(patch::kSaveFileName), save);
}

// The same through Qt's own query and message box: the text typed into the
// field comes back in the box's label, shown as plain text.
TEST_P(TypedAmountTest, QtErrorBoxShowsItAsPlainText) {
  TempDir::WriteFile(patch::kSaveFileName, SaveBuilder::Random(50000, 3).Bytes());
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
}

INSTANTIATE_TEST_SUITE_P(Amounts, TypedAmountTest, ::testing::ValuesIn(kTyped),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability
