// The handler boundary: what leaves a click or activation handler is shown
// in one error box and goes no further; the window stays usable. The
// information box and the query hand the activation record over.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/application.h"
#include "framework/controls.h"
#include "framework/dialogs.h"
#include "tests/framework/framework_environment.h"
#include "tests/framework/support/probe.h"
#include "tests/framework/support/process.h"
#include "tests/framework/support/scripted_dialog_service.h"

namespace {

using ui::testing::ShownDialog;

ShownDialog ErrorBox(std::string text) {
  return {ShownDialog::Kind::kError, framework_testing::kTitle, std::move(text), {}};
}

class BoundaryForm : public ui::Form {
 public:
  ui::Button button{*this, "Button1", {8, 8, 100, 25}, "Button1"};
};

// The members depend on their order: the scripted service is built before the scope that installs
// it, and the form is destroyed first, while that service is still in place.
class HandlerBoundaryTest : public ::testing::Test {
 protected:
  // The application outlives each test, so the record is cleared on both sides. TearDown runs
  // before the fixture's form is destroyed and so leaves no pointer to it behind.
  void SetUp() override { app().SetActiveFormRecord(nullptr); }
  void TearDown() override { app().SetActiveFormRecord(nullptr); }
  static ui::Application& app() { return ui::Application::Instance(); }

  ui::testing::ScriptedDialogService dialogs;
  ui::testing::ScopedDialogService use_dialogs{dialogs};
  BoundaryForm form;
};

TEST_F(HandlerBoundaryTest, ThrowingClickShowsOneErrorBoxAndTheNextClickWorks) {
  int runs = 0;
  bool ran_past_throw = false;
  form.button.OnClick([&] {
    // The first run throws and the second falls through, so one handler serves both halves of the
    // test: ran_past_throw must be false after the first click and true after the second.
    if (++runs == 1) {
      throw std::runtime_error("File not found");
    }
    ran_past_throw = true;
  });
  // Through the window system's own input handling, as a person's click.
  ui::testing::ClickWithTheMouse(form.button);
  // The box adds the full stop: what() says "File not found" and the box reads "File not found.".
  EXPECT_EQ(dialogs.Shown(), std::vector<ShownDialog>{ErrorBox("File not found.")});
  EXPECT_FALSE(ran_past_throw);

  form.button.Click();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(ran_past_throw);
  EXPECT_EQ(dialogs.Shown().size(), 1u) << "the second click shows nothing";
}

// Every error at the boundary also goes to standard error as one line: the
// title and the box's text, and for a system error what it says with its
// cause, its category and its code.
struct StderrRow {
  const char* name;
  std::function<void()> handler;
  std::string line;
};

// A std::string, so that + joins it with literals. It must stand above kStderrRows, which reads it
// while the globals are initialised in the order they are written.
const std::string kStderrTitle = framework_testing::kTitle;

// Serves both as the thrown error and to work out the expected line, because the system's wording
// for code 2 can differ between platforms.
std::system_error OpenFailure() {
  return std::system_error(std::error_code(2, std::generic_category()), "open X0.SAV");
}

// Worked through: "two\nlines" gives "Xbtf-patch: two lines." and a line break. For the system
// error the brackets hold what() and then "; generic 2", the category name and the code.
const StderrRow kStderrRows[] = {
    {"PlainError", [] { throw std::runtime_error("File not found"); }, kStderrTitle + ": File not found.\n"},
    {"LineBreaksBecomeBlanks", [] { throw std::runtime_error("two\nlines"); }, kStderrTitle + ": two lines.\n"},
    {"SystemErrorWithCauseCategoryAndCode", [] { throw OpenFailure(); },
     kStderrTitle + ": " + ui::ErrorBoxText(OpenFailure().what()) + " [" + OpenFailure().what() + "; generic 2]\n"},
    {"NoStandardType", [] { throw 42; }, kStderrTitle + ": Unknown error.\n"},
};

void PrintTo(const StderrRow& row, std::ostream* out) { *out << row.name; }

class HandlerBoundaryStderrTest : public HandlerBoundaryTest, public ::testing::WithParamInterface<StderrRow> {};

TEST_P(HandlerBoundaryStderrTest, OneLineWithTheBoxTextOnStandardError) {
  form.button.OnClick(GetParam().handler);
  std::string written;
  {
    // The capture surrounds only the click, and the text is copied out before the scope ends, so
    // the checks run without it.
    ui::testing::StderrCapture capture;
    form.button.Click();
    written = capture.Text();
  }
  EXPECT_EQ(written, GetParam().line);
  ASSERT_EQ(dialogs.Shown().size(), 1u);
  std::string box_text = dialogs.Shown()[0].text;
  // The box may keep line breaks that standard error shows as blanks, so they are replaced before
  // the two are compared.
  for (char& c : box_text)
    if (c == '\n') c = ' ';
  // rfind at position 0 tests for a prefix; an exact match would fail for the system error, whose
  // line goes on in brackets.
  EXPECT_EQ(written.rfind(kStderrTitle + ": " + box_text, 0), 0u) << "the line starts with the box's text";
}

INSTANTIATE_TEST_SUITE_P(Errors, HandlerBoundaryStderrTest, ::testing::ValuesIn(kStderrRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerBoundaryTest, NothingOnStandardErrorWithoutAnError) {
  form.button.OnClick([] {});
  ui::testing::StderrCapture capture;
  form.button.Click();
  EXPECT_EQ(capture.Text(), "");
}

// Neither an int nor a std::string derives from std::exception, so a boundary catching only that
// type would let both through. The second throw has to raise the count of boxes from 1 to 2.
TEST_F(HandlerBoundaryTest, ExceptionOfNoStandardTypeShowsAGenericMessage) {
  form.button.OnClick([] { throw 42; });
  form.button.Click();
  EXPECT_EQ(dialogs.Shown(), std::vector<ShownDialog>{ErrorBox("Unknown error.")});
  form.button.OnClick([] { throw std::string("not an exception class"); });
  form.button.Click();
  EXPECT_EQ(dialogs.Shown().size(), 2u);
}

TEST_F(HandlerBoundaryTest, MessageAlreadyEndingInAFullStopIsShownAsItIs) {
  form.button.OnClick([] { throw std::runtime_error("Read beyond end of file."); });
  form.button.Click();
  EXPECT_EQ(dialogs.Shown(), std::vector<ShownDialog>{ErrorBox("Read beyond end of file.")});
}

TEST_F(HandlerBoundaryTest, ThrowingActivationHandlerIsShownToo) {
  form.OnActivate([] { throw std::runtime_error("start failed"); });
  form.Show();
  // The activation may arrive only after Show() returns, hence the wait; the assertion ends the
  // test if no box comes.
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return !dialogs.Shown().empty(); }, 3000));
  EXPECT_EQ(dialogs.Shown(), std::vector<ShownDialog>{ErrorBox("start failed.")});
  // SetUp cleared the record, so the activation itself set it, and the handler's error did not
  // undo that.
  EXPECT_EQ(app().ActiveFormRecord(), &form);
}

// An error box that itself fails must not end the program (the boundary is
// noexcept).
class FailingDialogs : public ui::DialogService {
 public:
  ui::DialogAnswer Information(const std::string&) override { throw std::runtime_error("no box"); }
  ui::DialogAnswer Error(const std::string&, const std::string&) override {
    ++errors;
    throw std::runtime_error("no box");
  }
  ui::DialogAnswer Query(const std::string&, const std::string&, std::string&) override {
    throw std::runtime_error("no query");
  }
  int errors = 0;
};

// Two clicks give two runs and two attempts at a box: a box that fails neither leads to another
// box nor disables the button.
TEST_F(HandlerBoundaryTest, FailingErrorBoxIsSwallowedAtTheBoundary) {
  FailingDialogs failing;
  const ui::testing::ScopedDialogService use_failing(failing);
  int runs = 0;
  form.button.OnClick([&] {
    ++runs;
    throw std::runtime_error("first");
  });
  form.button.Click();
  form.button.Click();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(failing.errors, 2);
}

TEST_F(HandlerBoundaryTest, DialogsHandTheActivationRecordOverAndBack) {
  app().SetActiveFormRecord(&form);
  std::vector<ui::ActivationRecord> during;
  // Sampled while each dialog is up, since the record is back to the form once the call returns.
  dialogs.while_shown = [&](const ShownDialog&) { during.push_back(app().Record()); };
  ui::ShowInformation("Patch O.K!");
  std::string value = "start";
  dialogs.AnswerQuery("1234567");
  EXPECT_TRUE(ui::InputQuery("Abfrage", "Vorhandene Geldsumme ohne Komma:", value));
  EXPECT_EQ(value, "1234567");
  ASSERT_EQ(during.size(), 2u);
  for (const ui::ActivationRecord& record : during) {
    EXPECT_EQ(record.holder, ui::ActivationRecord::Holder::kDialog) << "the dialog names itself in the record";
    EXPECT_EQ(record.form, nullptr);
  }
  EXPECT_EQ(app().ActiveFormRecord(), &form);
  // The query is recorded with the value it opened with, "start", and not with the answer that
  // replaced it.
  EXPECT_EQ(dialogs.Shown(), (std::vector<ShownDialog>{
                                 {ShownDialog::Kind::kInformation, "Information", "Patch O.K!", {}},
                                 {ShownDialog::Kind::kQuery, "Abfrage", "Vorhandene Geldsumme ohne Komma:", "start"},
                             }));
}

// Called outside a handler, the dialogs let the service's exception through to the caller. The
// record must be restored on that path as well, and the query must leave the value untouched.
TEST_F(HandlerBoundaryTest, RecordComesBackWhenTheDialogFails) {
  FailingDialogs failing;
  const ui::testing::ScopedDialogService use_failing(failing);
  app().SetActiveFormRecord(&form);
  EXPECT_THROW(ui::ShowInformation("x"), std::runtime_error);
  EXPECT_EQ(app().ActiveFormRecord(), &form);
  std::string value = "kept";
  EXPECT_THROW(ui::InputQuery("c", "p", value), std::runtime_error);
  EXPECT_EQ(app().ActiveFormRecord(), &form);
  EXPECT_EQ(value, "kept");
}

// A box or the query that ends without the player's answer stops the
// handler there: no error box, nothing after it runs, not even a handler's
// own catch of errors; the record comes back.
TEST_F(HandlerBoundaryTest, DialogEndedWithoutAnAnswerStopsTheHandlerQuietly) {
  for (bool query : {false, true}) {
    SCOPED_TRACE(query ? "query" : "information box");
    // Each pass starts with an empty list, so the count of one below holds for this dialog alone.
    dialogs.Clear();
    // An answer is ready for the query, so a value still "kept" at the end shows that it was not
    // taken.
    dialogs.AnswerQuery("1234567");
    dialogs.EndWithoutAnswerAt(0);
    app().SetActiveFormRecord(&form);
    bool after = false, caught = false;
    std::string value = "kept";
    form.button.OnClick([&] {
      try {
        if (query)
          ui::InputQuery("Abfrage", "Vorhandene Geldsumme ohne Komma:", value);
        else
          ui::ShowInformation("1te gefundene Patchadr: 60000");
        after = true;
      } catch (const std::exception&) {
        caught = true;
      }
    });
    ui::testing::StderrCapture errors;
    form.button.Click();
    EXPECT_FALSE(after);
    EXPECT_FALSE(caught) << "NoAnswer is no std::exception";
    EXPECT_EQ(dialogs.Shown().size(), 1u) << "no error box follows";
    EXPECT_EQ(errors.Text(), "") << "no line on standard error";
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(app().ActiveFormRecord(), &form);
  }
}

// What main() does when the program cannot start: the error box with the
// application's title, the line on standard error, exit code 1.
TEST_F(HandlerBoundaryTest, AStartThatFailsIsShownAndEndsWithCodeOne) {
  ui::testing::StderrCapture errors;
  // The path names another program, yet the caption must be the title of the application that
  // already exists.
  const int code = ui::ReportStartFailure(
      std::system_error(std::error_code(8, std::system_category()), "CreateWindowExW"), "/usr/bin/other");
  EXPECT_EQ(code, 1);
  ASSERT_EQ(dialogs.Shown().size(), 1u);
  EXPECT_EQ(dialogs.Shown()[0].kind, ShownDialog::Kind::kError);
  EXPECT_EQ(dialogs.Shown()[0].caption, framework_testing::kTitle);
  // Only the start is compared; what follows is the system's own message for code 8, which can
  // differ by platform.
  EXPECT_EQ(dialogs.Shown()[0].text.rfind("CreateWindowExW: ", 0), 0u) << dialogs.Shown()[0].text;
  const std::string line = errors.Text();
  EXPECT_EQ(line.rfind(kStderrTitle + ": CreateWindowExW: ", 0), 0u) << line;
  EXPECT_NE(line.find("system 8]"), std::string::npos) << line;
}

TEST_F(HandlerBoundaryTest, ErrorBoxLeavesTheRecordAlone) {
  app().SetActiveFormRecord(&form);
  // Checked while the box is up too, because a hand-over that was later undone would pass the
  // check at the end.
  dialogs.while_shown = [&](const ShownDialog&) { EXPECT_EQ(app().ActiveFormRecord(), &form); };
  form.button.OnClick([] { throw std::runtime_error("x"); });
  form.button.Click();
  EXPECT_EQ(dialogs.Shown().size(), 1u);
  EXPECT_EQ(app().ActiveFormRecord(), &form);
}

}  // namespace
