// The window system's real boxes and the framework's real text query,
// driven as a person would. Runs on every backend.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/dialogs.h"
#include "tests/framework/framework_environment.h"
#include "tests/framework/support/dialog_driver.h"
#include "tests/framework/support/probe.h"

namespace {

using ui::testing::DialogDriver;
using ui::testing::DialogSeen;
using ui::testing::Key;
using ui::testing::OpenDialog;
using ui::testing::PressReturn;

const std::string kMarkup = "<img src=/etc/passwd> & <b>fett</b> &&x";

// The real dialogs, with an active window in the screen's top-left corner:
// a dialog centred over it rather than on the screen is found out.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app().SetDialogs(nullptr);
    corner.MoveTo(0, 0, 160, 90);
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return corner.Active(); }));
  }
  static ui::Application& app() { return ui::Application::Instance(); }
  static ui::DialogService& real() { return app().Dialogs(); }
  ui::testing::OtherWindow corner;
};

TEST_F(DialogsTest, InformationBoxTitledInformationWithOneOkCentredAndPlain) {
  DialogDriver driver;
  driver.Expect("Information", [](OpenDialog& box) { box.Click("OK"); });
  EXPECT_EQ(real().Information(kMarkup), ui::DialogAnswer::kOk);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "");
  ASSERT_EQ(driver.Seen().size(), 1u);
  const DialogSeen& seen = driver.Seen()[0];
  EXPECT_EQ(seen.title, "Information");
  EXPECT_EQ(seen.text, kMarkup);
  EXPECT_TRUE(seen.literal);
  EXPECT_EQ(seen.icon, DialogSeen::Icon::kInformation);
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(seen.modal);
  EXPECT_TRUE(seen.centred);
  EXPECT_FALSE(seen.has_field);
}

TEST_F(DialogsTest, ErrorBoxWithTheCaptionErrorIconAndOneOk) {
  DialogDriver driver;
  driver.Expect(framework_testing::kTitle, [](OpenDialog& box) { box.Click("OK"); });
  EXPECT_EQ(real().Error(framework_testing::kTitle, kMarkup), ui::DialogAnswer::kOk);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "");
  ASSERT_EQ(driver.Seen().size(), 1u);
  const DialogSeen& seen = driver.Seen()[0];
  EXPECT_EQ(seen.text, kMarkup);
  EXPECT_TRUE(seen.literal);
  EXPECT_EQ(seen.icon, DialogSeen::Icon::kError);
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(seen.modal);
  EXPECT_TRUE(seen.centred) << "on the screen, as the information box and a Windows message box";
}

TEST_F(DialogsTest, BoxesCloseWithTheKeyboardToo) {
  DialogDriver driver;
  driver.Expect("Information", PressReturn);
  driver.Expect("Information", [](OpenDialog& box) { box.Press(Key::kEscape); });
  EXPECT_EQ(real().Information("one"), ui::DialogAnswer::kOk);
  EXPECT_EQ(real().Information("two"), ui::DialogAnswer::kOk);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "");
}

TEST_F(DialogsTest, TheBoxesCloseBoxIsThePlayersOk) {
  // The person's close (the close box, Alt+F4) answers a box as OK does.
  DialogDriver driver;
  driver.Expect("Information", [](OpenDialog& box) { box.CloseWindow(); });
  driver.Expect(framework_testing::kTitle, [](OpenDialog& box) { box.CloseWindow(); });
  EXPECT_EQ(real().Information("one"), ui::DialogAnswer::kOk);
  EXPECT_EQ(real().Error(framework_testing::kTitle, "two"), ui::DialogAnswer::kOk);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "") << "a box that its close box did not end is left open";
}

// Another program's close request (taskkill without /F sends WM_CLOSE to
// every top-level window of the process) is not the player's answer: on
// Win32 the box stays until the player answers. Qt cannot tell it from the
// close box (the window manager sends one request for both): there it ends
// the box as OK.
TEST_F(DialogsTest, AnotherProgramsCloseRequestAnswersABoxOnlyWhereItCannotBeToldApart) {
#ifdef _WIN32
  const bool stays = true;
#else
  const bool stays = false;
#endif
  std::vector<bool> still_open;
  auto close_from_outside = [&](OpenDialog& box) {
    box.CloseFromOutside();
    ui::testing::Settle(200);
    still_open.push_back(box.StillOpen());
    if (box.StillOpen()) box.Press(Key::kReturn);  // the player's OK
  };
  DialogDriver driver;
  driver.Expect("Information", close_from_outside);
  driver.Expect(framework_testing::kTitle, close_from_outside);
  EXPECT_EQ(real().Information("one"), ui::DialogAnswer::kOk);
  EXPECT_EQ(real().Error(framework_testing::kTitle, "two"), ui::DialogAnswer::kOk);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "");
  EXPECT_EQ(still_open, (std::vector<bool>{stays, stays}));
}

struct QueryRow {
  const char* name;
  std::string start;
  std::function<void(OpenDialog&)> answer;  // types and closes
  bool ok;                                  // what ui::InputQuery returns: true for OK, false for Cancel
  std::string value;
};

const QueryRow kQueryRows[] = {
    {"TypedOverSelectionEnter", "old",
     [](OpenDialog& d) {
       d.Type("1234567");  // replaces the selected start value
       d.Press(Key::kReturn);
     },
     true, "1234567"},
    {"OkButton", "",
     [](OpenDialog& d) {
       d.Type("42");
       d.Click("OK");
     },
     true, "42"},
    {"UntouchedOk", "start", [](OpenDialog& d) { d.Press(Key::kReturn); }, true, "start"},
    // Blanks are the player's text too: the amount's conversion, not the
    // query, decides what a blank means.
    {"BlanksAroundTheTextKept", "",
     [](OpenDialog& d) {
       d.Type(" 12 ");
       d.Press(Key::kReturn);
     },
     true, " 12 "},
    {"NonAsciiText", "",
     [](OpenDialog& d) {
       d.Type("\xC3\xBC\xC3\x9F\xE2\x82\xAC");
       d.Press(Key::kReturn);
     },
     true, "\xC3\xBC\xC3\x9F\xE2\x82\xAC"},
    {"AtMost255Characters", "",
     [](OpenDialog& d) {
       d.Type(std::string(260, '9'));
       d.Press(Key::kReturn);
     },
     true, std::string(255, '9')},
    {"EscapeKeepsTheValue", "kept",
     [](OpenDialog& d) {
       d.Type("typed");
       d.Press(Key::kEscape);
     },
     false, "kept"},
    {"CancelButtonKeepsTheValue", "kept",
     [](OpenDialog& d) {
       d.Type("typed");
       d.Click("Cancel");
     },
     false, "kept"},
    {"WindowClosedKeepsTheValue", "kept",
     [](OpenDialog& d) {
       d.Type("typed");
       d.CloseWindow();
     },
     false, "kept"},
    // Another program's close request: on Win32 the query stays and the
    // player's OK answers it; Qt cannot tell it from the close box.
    {"CloseFromOutside", "kept",
     [](OpenDialog& d) {
       d.Type("typed");
       d.CloseFromOutside();
       ui::testing::Settle(200);
       if (d.StillOpen()) d.Press(Key::kReturn);
     },
#ifdef _WIN32
     true, "typed"},
#else
     false, "kept"},
#endif
};

void PrintTo(const QueryRow& row, std::ostream* out) { *out << row.name; }

class QueryTest : public ::testing::TestWithParam<QueryRow> {};

// Through ui::InputQuery, whose promise the program relies on: true for
// OK, false for Cancel (the backend's kOk and kCancel; its kNone throws).
TEST_P(QueryTest, ShowsCaptionPromptAndSelectedValueAndAnswers) {
  const QueryRow& row = GetParam();
  ui::Application::Instance().SetDialogs(nullptr);
  ui::testing::OtherWindow corner;
  corner.MoveTo(0, 0, 160, 90);
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return corner.Active(); }));
  DialogDriver driver;
  const std::string prompt = "Vorhandene Geldsumme <b>ohne</b> & Komma:";
  driver.Expect("Abfrage", row.answer);
  std::string value = row.start;
  const bool ok = ui::InputQuery("Abfrage", prompt, value);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "");
  EXPECT_EQ(ok, row.ok);
  EXPECT_EQ(value, row.value);

  ASSERT_EQ(driver.Seen().size(), 1u);
  const DialogSeen& seen = driver.Seen()[0];
  EXPECT_EQ(seen.title, "Abfrage");
  EXPECT_EQ(seen.text, prompt);
  EXPECT_TRUE(seen.literal);
  EXPECT_TRUE(seen.has_field);
  EXPECT_EQ(seen.field, row.start);
  EXPECT_EQ(seen.selected, row.start);
  EXPECT_TRUE(seen.field_focused);
  EXPECT_EQ(seen.field_limit, 255);
  EXPECT_EQ(seen.buttons, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(seen.default_button, "OK");
  EXPECT_TRUE(seen.fixed_size);
  EXPECT_TRUE(seen.modal);
  EXPECT_TRUE(seen.buttons_side_by_side);
  EXPECT_TRUE(seen.field_below_prompt);
  EXPECT_TRUE(seen.centred);
}

INSTANTIATE_TEST_SUITE_P(Answers, QueryTest, ::testing::ValuesIn(kQueryRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DialogsThroughApplication, FreeFunctionsUseTheRealDialogsByDefault) {
  ui::Application::Instance().SetDialogs(nullptr);
  DialogDriver driver;
  driver.Expect("Information", PressReturn);
  driver.Expect("Abfrage", [](OpenDialog& dialog) {
    dialog.Type("7");
    dialog.Press(Key::kReturn);
  });
  ui::ShowInformation("Patch O.K!");
  std::string value;
  EXPECT_TRUE(ui::InputQuery("Abfrage", "Betrag:", value));
  EXPECT_EQ(value, "7");
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "");
  ASSERT_EQ(driver.Seen().size(), 2u);
  EXPECT_EQ(driver.Seen()[0].text, "Patch O.K!");
  EXPECT_EQ(driver.Seen()[1].text, "Betrag:");
}

}  // namespace
