// Win32 backend only: the window classes and styles behind the contract,
// and that every window is a Unicode one (the W functions, UTF-16 at the
// boundary). These need the HWNDs, so they run on Windows (and Wine) alone;
// what a person sees of the same is checked on every backend by the
// contract tests.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "framework/controls.h"
#include "framework/win32/win32_support.h"
#include "framework/win32/win32_testing.h"
#include "tests/framework/support/utf_rows.h"

namespace {

using ui::testing::Native;

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

LONG_PTR StyleOf(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }

class Win32Form : public ui::Form {
 public:
  Win32Form() {
    SetCaption(
        "Stra\xC3\x9F"
        "e \xE2\x82\xAC");
  }
  ui::Label line1{*this, "Label1", {42, 328, 32, 13}, "A&B \xC3\xBC"};
  ui::Button first{*this, "Button1", {40, 40, 290, 25}, "first"};
};

TEST(Win32Windows, EveryWindowIsAUnicodeWindowWithItsTextInUtf16) {
  const Win32Form form;
  for (HWND window : {Native(form), Native(form.line1), Native(form.first)})
    EXPECT_TRUE(IsWindowUnicode(window)) << ClassOf(window).size();
  wchar_t text[64] = {};
  GetWindowTextW(Native(form), text, 64);
  EXPECT_EQ(std::wstring(text), L"Stra\u00DFe \u20AC");
  GetWindowTextW(Native(form.line1), text, 64);
  EXPECT_EQ(std::wstring(text), L"A&B \u00FC");
}

TEST(Win32Windows, LabelIsAStaticWithoutPrefixOrWordWrap) {
  const Win32Form form;
  HWND label = Native(form.line1);
  EXPECT_EQ(ClassOf(label), L"Static");
  EXPECT_NE(StyleOf(label) & SS_NOPREFIX, 0);
  EXPECT_EQ(StyleOf(label) & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
  EXPECT_EQ(StyleOf(label) & WS_TABSTOP, 0);
}

TEST(Win32Windows, ButtonIsAPlainPushButtonWithATabStop) {
  const Win32Form form;
  HWND button = Native(form.first);
  EXPECT_EQ(ClassOf(button), L"Button");
  EXPECT_EQ(StyleOf(button) & BS_TYPEMASK, BS_PUSHBUTTON) << "neither default nor owner-drawn";
  EXPECT_NE(StyleOf(button) & WS_TABSTOP, 0);
  EXPECT_EQ(GetParent(button), Native(form));
}

TEST(Win32Windows, FormIsAnOverlappedWindowThatClipsItsChildren) {
  const Win32Form form;
  const LONG_PTR style = StyleOf(Native(form));
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_NE(style & WS_CLIPCHILDREN, 0);
  EXPECT_EQ(GetParent(Native(form)), nullptr);
}

std::u16string Units(const std::wstring& wide) { return std::u16string(wide.begin(), wide.end()); }

// The same on every Windows: where the system replaces broken text
// itself (Vista and later) and where the text is mended first (Windows XP).
void ExpectCrossingOrReplacement() {
  for (const auto& row : framework_testing::kWellFormedRows) {
    const std::wstring wide = ui::win32::Wide(row.utf8);
    EXPECT_EQ(Units(wide), row.utf16) << row.name;
    EXPECT_EQ(ui::win32::Narrow(wide), row.utf8) << row.name;
  }
  for (const auto& row : framework_testing::kIllFormedRows) {
    const std::wstring wide = ui::win32::Wide(row.utf8);
    ASSERT_FALSE(wide.empty()) << row.name;
    for (const wchar_t unit : wide) EXPECT_EQ(unit, L'\uFFFD') << row.name;
  }
  EXPECT_EQ(ui::win32::Wide("a\xFC"
                            "b"),
            L"a\uFFFDb")
      << "the text around a bad byte stays";
  EXPECT_EQ(ui::win32::Narrow(std::wstring(1, wchar_t{0xD800})), "\xEF\xBF\xBD") << "an unpaired surrogate";
}

TEST(Win32Text, Utf8CrossesToUtf16AndBackOrIsReplaced) { ExpectCrossingOrReplacement(); }

TEST(Win32Text, Utf8CrossesToUtf16AndBackOrIsReplacedAsOnWindowsXp) {
  const ui::testing::ScopedXpTextConversion xp;
  ExpectCrossingOrReplacement();
}

// Where the text is mended first (Windows XP), each maximal ill-formed part
// becomes one U+FFFD (Unicode's practice: its own example among the rows),
// and each unpaired surrogate one; well-formed text around them stays.
TEST(Win32Text, OnWindowsXpEachMaximalIllFormedPartBecomesOneReplacement) {
  const ui::testing::ScopedXpTextConversion xp;
  const struct {
    const char* name;
    std::string utf8;
    std::wstring wide;
  } rows[] = {
      {"Unicode's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       L"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut four-byte sequence",
       "\xF0\x9F\x98"
       "x",
       L"\uFFFDx"},
      {"cut at the end", "ok\xE2\x82", L"ok\uFFFD"},
      {"no lead byte", "\xF5\xFF", L"\uFFFD\uFFFD"},
      {"well-formed around", "\xC3\xA4\xFC\xE2\x82\xAC", L"\u00E4\uFFFD\u20AC"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ui::win32::Wide(row.utf8), row.wide) << row.name;
    EXPECT_EQ(ui::win32::MendedUtf8(row.utf8), ui::win32::Narrow(row.wide)) << row.name;
  }

  const struct {
    const char* name;
    std::wstring wide;
    std::wstring mended;
    std::string utf8;
  } surrogates[] = {
      {"low alone", std::wstring{L'a', wchar_t{0xDC00}, L'b'}, L"a\uFFFDb",
       "a\xEF\xBF\xBD"
       "b"},
      {"high at the end", std::wstring{L'a', wchar_t{0xD83D}}, L"a\uFFFD", "a\xEF\xBF\xBD"},
      {"pair reversed", std::wstring{wchar_t{0xDE00}, wchar_t{0xD83D}}, L"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two highs, then a pair", std::wstring{wchar_t{0xD83D}, wchar_t{0xD83D}, wchar_t{0xDE00}}, L"\uFFFD\U0001F600",
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  // Under Wine the system replaces by itself as well: the mending is also
  // checked alone.
  for (const auto& row : surrogates) {
    EXPECT_EQ(ui::win32::Narrow(row.wide), row.utf8) << row.name;
    EXPECT_EQ(ui::win32::MendedUtf16(row.wide), row.mended) << row.name;
  }
}

// Windows suggests the window's rectangle for a new dpi; the window takes
// it as it is (it used to resize itself again afterwards), and the controls
// get their bounds and fonts at the new dpi, every font a live one.
TEST(Win32Dpi, ADpiChangeTakesTheSuggestedRectangleAndScalesTheControls) {
  Win32Form form;
  form.SetOuterSize(643, 472);
  ui::Font own;
  own.bold = true;
  form.first.SetFont(own);
  RECT suggested{10, 20, 10 + 900, 20 + 700};
  SendMessageW(Native(form), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  ASSERT_TRUE(GetWindowRect(Native(form), &now));
  EXPECT_EQ(now.left, 10);
  EXPECT_EQ(now.top, 20);
  EXPECT_EQ(now.right - now.left, 900);
  EXPECT_EQ(now.bottom - now.top, 700);
  EXPECT_EQ(form.first.GetBounds(), (ui::Bounds{60, 60, 435, 38})) << "40, 40, 290, 25 at 1.5 times";
  for (HWND control : {Native(form.first), Native(form.line1)}) {
    auto* const font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    ASSERT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
    LOGFONTW spec{};
    ASSERT_NE(GetObjectW(font, sizeof spec, &spec), 0);
    EXPECT_EQ(spec.lfHeight, -MulDiv(11, 144, 96));
  }
  auto* const button_font = reinterpret_cast<HFONT>(SendMessageW(Native(form.first), WM_GETFONT, 0, 0));
  LOGFONTW spec{};
  GetObjectW(button_font, sizeof spec, &spec);
  EXPECT_EQ(spec.lfWeight, FW_BOLD) << "the button's own font at the new dpi";
}

// A window whose font GDI refuses cannot be made: the form's construction
// throws, and the window is gone before the exception leaves (no window of
// the program's class is left holding the destroyed object). GDI is made to
// refuse fonts by using up the process's GDI handles first.
TEST(Win32Windows, AWindowThatCannotBeMadeLeavesNoWindowBehind) {
  auto program_windows = [] {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM list) -> BOOL {
          if (ClassOf(window) == L"XbtfPatchForm") reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  };
  const std::vector<HWND> before = program_windows();
  std::vector<HGDIOBJ> hoard;
  for (int i = 0; i < 200000; ++i) {
    HGDIOBJ object = CreateSolidBrush(RGB(i & 0xFF, 0, 0));
    if (object == nullptr) break;
    hoard.push_back(object);
  }
  bool threw = false;
  std::string failed_call;
  try {
    const ui::Form form;
  } catch (const std::system_error& error) {
    threw = true;
    failed_call = error.what();
  }
  const std::vector<HWND> after = program_windows();
  for (HGDIOBJ object : hoard) DeleteObject(object);
  ASSERT_TRUE(threw) << "GDI took a font after " << hoard.size() << " brushes";
  EXPECT_EQ(failed_call.rfind("CreateFontIndirectW", 0), 0u) << failed_call;
  EXPECT_EQ(after, before) << "the window of the form that failed is left";
  // Every window of the program answers a message sent to all of them.
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
}

}  // namespace
