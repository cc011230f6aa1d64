// The window system's real boxes and the framework's real text query,
// driven as a person would. Runs on every backend.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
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

void ClickOk(OpenDialog& d) { d.Click("OK"); }
void PressEscape(OpenDialog& d) { d.Press(Key::kEscape); }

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

// The two boxes: titled, with their icon and one OK, modal, centred on the
// screen, the text shown literally.
struct BoxRow {
  const char* name;
  std::string title;
  std::function<ui::DialogAnswer(const std::string& text)> show;
  DialogSeen::Icon icon;
};

const BoxRow kBoxes[] = {
    {"Information", "Information",
     [](const std::string& text) { return ui::Application::Instance().Dialogs().Information(text); },
     DialogSeen::Icon::kInformation},
    {"Error", framework_testing::kTitle,
     [](const std::string& text) {
       return ui::Application::Instance().Dialogs().Error(framework_testing::kTitle, text);
     },
     DialogSeen::Icon::kError},
};

void PrintTo(const BoxRow& row, std::ostream* out) { *out << row.name; }

class BoxTest : public DialogsTest, public ::testing::WithParamInterface<BoxRow> {};

TEST_P(BoxTest, TitledWithItsIconAndOneOkCentredAndPlain) {
  DialogDriver driver;
  driver.Expect(GetParam().title, ClickOk);
  EXPECT_EQ(GetParam().show(kMarkup), ui::DialogAnswer::kOk);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "");
  ASSERT_EQ(driver.Seen().size(), 1u);
  const DialogSeen& seen = driver.Seen()[0];
  EXPECT_EQ(seen.title, GetParam().title);
  EXPECT_EQ(seen.text, kMarkup);
  EXPECT_TRUE(seen.literal);
  EXPECT_EQ(seen.icon, GetParam().icon);
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(seen.modal);
  EXPECT_TRUE(seen.centred) << "on the screen, as a Windows message box";
  EXPECT_FALSE(seen.has_field);
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxTest, ::testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

// How the player answers a box; each answer ends the information box and
// the error box alike, as OK. The person's close (the close box, Alt+F4) is
// one. Another program's close request (taskkill without /F sends WM_CLOSE
// to every top-level window of the process) is not: on Win32 the box stays
// until the player answers. Qt cannot tell it from the close box (the
// window manager sends one request for both): there it ends the box as OK.
#ifdef _WIN32
constexpr bool kStaysAfterACloseFromOutside = true;
#else
constexpr bool kStaysAfterACloseFromOutside = false;
#endif

struct AnswerRow {
  const char* name;
  std::function<void(OpenDialog&)> answer;
};

const AnswerRow kAnswers[] = {
    {"Return", PressReturn},
    {"Escape", PressEscape},
    {"CloseBox", [](OpenDialog& box) { box.CloseWindow(); }},
    {"CloseRequestOfAnotherProgram",
     [](OpenDialog& box) {
       box.CloseFromOutside();
       ui::testing::Settle(200);
       EXPECT_EQ(box.StillOpen(), kStaysAfterACloseFromOutside);
       if (box.StillOpen()) box.Press(Key::kReturn);  // the player's OK
     }},
};

void PrintTo(const AnswerRow& row, std::ostream* out) { *out << row.name; }

class BoxAnswerTest : public DialogsTest, public ::testing::WithParamInterface<AnswerRow> {};

TEST_P(BoxAnswerTest, EndsEitherBoxAsOk) {
  DialogDriver driver;
  driver.Expect("Information", GetParam().answer);
  driver.Expect(framework_testing::kTitle, GetParam().answer);
  EXPECT_EQ(real().Information("one"), ui::DialogAnswer::kOk);
  EXPECT_EQ(real().Error(framework_testing::kTitle, "two"), ui::DialogAnswer::kOk);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "") << "a box that the answer did not end is left open";
}

INSTANTIATE_TEST_SUITE_P(Answers, BoxAnswerTest, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

struct QueryRow {
  const char* name;
  std::string start;
  std::function<void(OpenDialog&)> answer;  // types and closes
  bool ok;                                  // what ui::InputQuery returns: true for OK, false for Cancel
  std::string value;
};

// Types `text` into the query's field, then answers with `answer`.
std::function<void(OpenDialog&)> TypeThen(std::string text, std::function<void(OpenDialog&)> answer) {
  return [text = std::move(text), answer = std::move(answer)](OpenDialog& d) {
    d.Type(text);
    answer(d);
  };
}

const QueryRow kQueryRows[] = {
    {"TypedOverSelectionEnter", "old", TypeThen("1234567", PressReturn), true, "1234567"},  // replaces the selection
    {"OkButton", "", TypeThen("42", ClickOk), true, "42"},
    {"UntouchedOk", "start", PressReturn, true, "start"},
    // Blanks are the player's text too: the amount's conversion, not the
    // query, decides what a blank means.
    {"BlanksAroundTheTextKept", "", TypeThen(" 12 ", PressReturn), true, " 12 "},
    {"NonAsciiText", "", TypeThen("\xC3\xBC\xC3\x9F\xE2\x82\xAC", PressReturn), true, "\xC3\xBC\xC3\x9F\xE2\x82\xAC"},
    {"AtMost255Characters", "", TypeThen(std::string(260, '9'), PressReturn), true, std::string(255, '9')},
    {"EscapeKeepsTheValue", "kept", TypeThen("typed", PressEscape), false, "kept"},
    {"CancelButtonKeepsTheValue", "kept", TypeThen("typed", [](OpenDialog& d) { d.Click("Cancel"); }), false, "kept"},
    {"WindowClosedKeepsTheValue", "kept", TypeThen("typed", [](OpenDialog& d) { d.CloseWindow(); }), false, "kept"},
    // Another program's close request: on Win32 the query stays and the
    // player's OK answers it; Qt cannot tell it from the close box.
    {"CloseFromOutside", "kept",
     TypeThen("typed",
              [](OpenDialog& d) {
                d.CloseFromOutside();
                ui::testing::Settle(200);
                if (d.StillOpen()) d.Press(Key::kReturn);
              }),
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
