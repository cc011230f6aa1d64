// Win32 backend only: the window classes and styles behind the contract,
// and that every window is a Unicode one (the W functions, UTF-16 at the
// boundary). These need the HWNDs, so they run on Windows (and Wine) alone;
// what a person sees of the same is checked on every backend by the
// contract tests.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "framework/controls.h"
#include "framework/win32/win32_testing.h"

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
  Win32Form() { SetCaption("Stra\xC3\x9F" "e \xE2\x82\xAC"); }
  ui::Label line1{*this, "Label1", {42, 328, 32, 13}, "A&B \xC3\xBC"};
  ui::Button first{*this, "Button1", {40, 40, 290, 25}, "first"};
};

TEST(Win32Windows, EveryWindowIsAUnicodeWindowWithItsTextInUtf16) {
  Win32Form form;
  for (HWND window : {Native(form), Native(form.line1), Native(form.first)})
    EXPECT_TRUE(IsWindowUnicode(window)) << ClassOf(window).size();
  wchar_t text[64] = {};
  GetWindowTextW(Native(form), text, 64);
  EXPECT_EQ(std::wstring(text), L"Stra\u00DFe \u20AC");
  GetWindowTextW(Native(form.line1), text, 64);
  EXPECT_EQ(std::wstring(text), L"A&B \u00FC");
}

TEST(Win32Windows, LabelIsAStaticWithoutPrefixOrWordWrap) {
  Win32Form form;
  HWND label = Native(form.line1);
  EXPECT_EQ(ClassOf(label), L"Static");
  EXPECT_NE(StyleOf(label) & SS_NOPREFIX, 0);
  EXPECT_EQ(StyleOf(label) & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
  EXPECT_EQ(StyleOf(label) & WS_TABSTOP, 0);
}

TEST(Win32Windows, ButtonIsAPlainPushButtonWithATabStop) {
  Win32Form form;
  HWND button = Native(form.first);
  EXPECT_EQ(ClassOf(button), L"Button");
  EXPECT_EQ(StyleOf(button) & BS_TYPEMASK, BS_PUSHBUTTON) << "neither default nor owner-drawn";
  EXPECT_NE(StyleOf(button) & WS_TABSTOP, 0);
  EXPECT_EQ(GetParent(button), Native(form));
}

TEST(Win32Windows, FormIsAnOverlappedWindowThatClipsItsChildren) {
  Win32Form form;
  const LONG_PTR style = StyleOf(Native(form));
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_NE(style & WS_CLIPCHILDREN, 0);
  EXPECT_EQ(GetParent(Native(form)), nullptr);
}

}  // namespace
