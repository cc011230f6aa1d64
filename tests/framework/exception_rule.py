#!/usr/bin/env python3
"""The exception rule of the Windows program, checked over its sources.

No exception may leave a procedure that Windows calls from its own code
(window, dialog and subclass procedures, hooks, enumeration callbacks): in
the 32-bit program it cannot unwind through Windows' frames and ends the
process. Every such procedure is declared noexcept and reaches Windows only
through the helpers of framework/win32/win32_callbacks.h, which accept only
noexcept function pointers. This check fails, naming file and line, where a
source of the program (framework/, patch/, app/) hands Windows a procedure
in another way, or declares a CALLBACK function without noexcept.

    exception_rule.py SOURCE_ROOT    check the program's sources
    exception_rule.py --self-test    show that each kind of breach is found

Test code is not checked: the test programs are 64-bit only, and their
callbacks (enumerations, timers, a subclass that counts messages) do no work
that throws but for lack of memory.
"""
import os
import re
import sys
import tempfile

FOLDERS = ("framework", "patch", "app")
HELPERS = os.path.join("framework", "win32", "win32_callbacks.h")
SUFFIXES = (".cpp", ".h")

# Calls that hand Windows a procedure (or take one away again).
REGISTERING_CALLS = (
    "SetWindowSubclass", "RemoveWindowSubclass",
    "SetWindowsHookExW", "SetWindowsHookExA", "SetWindowsHookEx",
    "DialogBoxParamW", "DialogBoxParamA", "DialogBoxParam",
    "DialogBoxIndirectParamW", "DialogBoxIndirectParamA", "DialogBoxIndirectParam",
    "DialogBoxW", "DialogBoxA", "DialogBox", "DialogBoxIndirectW", "DialogBoxIndirectA", "DialogBoxIndirect",
    "CreateDialogParamW", "CreateDialogParamA", "CreateDialogParam",
    "CreateDialogIndirectParamW", "CreateDialogIndirectParamA", "CreateDialogIndirectParam",
    "CreateDialogW", "CreateDialogA", "CreateDialog", "CreateDialogIndirectW", "CreateDialogIndirectA",
    "CreateDialogIndirect",
    "EnumFontFamiliesExW", "EnumFontFamiliesExA", "EnumFontFamiliesW", "EnumFontFamiliesA", "EnumFontsW",
    "EnumFontsA", "EnumWindows", "EnumChildWindows", "EnumThreadWindows", "EnumDesktopWindows",
    "EnumPropsW", "EnumPropsExW", "EnumDisplayMonitors", "EnumResourceNamesW", "SetTimer",
    "SetWinEventHook", "SendMessageCallbackW", "PropertySheetW", "SetConsoleCtrlHandler",
)
REGISTERING_FIELDS = ("lpfnWndProc", "lpfnDlgProc", "lpfnHook", "pfnCallback", "lpfnCallback", "pfnDlgProc")
PROCEDURE_SLOTS = ("GWLP_WNDPROC", "GWL_WNDPROC", "DWLP_DLGPROC", "DWL_DLGPROC")

CALL_RE = re.compile(r"\b(" + "|".join(REGISTERING_CALLS) + r")\s*\(")
FIELD_RE = re.compile(r"\b(" + "|".join(REGISTERING_FIELDS) + r")\s*=(?!=)")
SET_LONG_RE = re.compile(r"\b(SetWindowLong(?:Ptr)?[AW]?|SetClassLong(?:Ptr)?[AW]?)\s*\(([^;]*)")
SLOT_RE = re.compile(r"\b(" + "|".join(PROCEDURE_SLOTS) + r"|GCLP_WNDPROC|GCL_WNDPROC)\b")
CALLBACK_RE = re.compile(r"\bCALLBACK\s+([A-Za-z_][\w:]*)\s*\(")


def blank_comments_and_strings(text):
    """`text` with comments, string and character literals replaced by spaces
    (line breaks kept, so that line numbers stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            # A raw string R"( ... )" is not used in these sources.
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def line_of(text, position):
    return text.count("\n", 0, position) + 1


def closing_parenthesis(text, open_position):
    depth = 0
    for k in range(open_position, len(text)):
        if text[k] == "(":
            depth += 1
        elif text[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def breaches_in(relative, text):
    """The breaches of the rule in one source: (file, line, what)."""
    code = blank_comments_and_strings(text)
    found = []
    for match in CALL_RE.finditer(code):
        found.append((relative, line_of(code, match.start()),
                      f"{match.group(1)}( hands Windows a procedure outside {HELPERS}"))
    for match in FIELD_RE.finditer(code):
        found.append((relative, line_of(code, match.start()),
                      f"{match.group(1)} = sets a procedure outside {HELPERS}"))
    for match in SET_LONG_RE.finditer(code):
        slot = SLOT_RE.search(match.group(2))
        if slot:
            found.append((relative, line_of(code, match.start()),
                          f"{match.group(1)}({slot.group(1)}) replaces a procedure outside {HELPERS}"))
    for match in CALLBACK_RE.finditer(code):
        close = closing_parenthesis(code, match.end() - 1)
        if close < 0:
            continue
        # What follows the parameters up to the body or the end of the declaration.
        rest = re.match(r"[^{;]*", code[close + 1:]).group(0)
        if not re.search(r"\bnoexcept\b", rest):
            found.append((relative, line_of(code, match.start()),
                          f"CALLBACK {match.group(1)} is not declared noexcept"))
    return found


def check(root):
    breaches = []
    for folder in FOLDERS:
        base = os.path.join(root, folder)
        for directory, subdirectories, files in os.walk(base):
            subdirectories.sort()
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                if relative == HELPERS:
                    continue
                with open(path, encoding="utf-8", errors="replace") as source:
                    breaches.extend(breaches_in(relative, source.read()))
    return breaches


# Each kind of breach, and code that keeps the rule or only mentions the
# functions, for the self-test: (source, lines expected to be named).
SELF_TEST_SOURCES = {
    os.path.join("framework", "win32", "bad.cpp"): ("""\
LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return 0;
}
LRESULT CALLBACK Good(HWND h, UINT m, WPARAM w,
                      LPARAM l) noexcept {
  return 0;
}
void Register() {
  WNDCLASSEXW c{};
  c.lpfnWndProc = Proc;
  SetWindowSubclass(h, Sub, 1, 0);
  SetWindowsHookExW(WH_CBT, Hook, nullptr, 0);
  DialogBoxParamW(i, L"X", o, DlgProc, 0);
  CreateDialogParamW(i, L"X", o, DlgProc, 0);
  SetWindowLongPtrW(h,
                    GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc));
  EnumFontFamiliesExW(dc, &q, Found, 0, 0);
  SetWindowLongPtrW(h, GWLP_USERDATA, 0);  // not a procedure
  // SetWindowSubclass( in a comment, and "DialogBoxParamW(" in a string
  const char* s = "lpfnWndProc = x";
  SetWindowProcedure(c, Good);
  if (c.lpfnWndProc == nullptr) return;
}
""", [1, 10, 11, 12, 13, 14, 15, 17]),
    os.path.join("patch", "bad.h"): ("""\
int CALLBACK Found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);
int CALLBACK Kept(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) noexcept;
""", [1]),
    os.path.join("framework", "win32", "win32_callbacks.h"): ("""\
inline void SetWindowProcedure(WNDCLASSEXW& c, WindowProcedure p) noexcept { c.lpfnWndProc = p; }
""", []),
    os.path.join("tests", "bad.cpp"): ("""\
BOOL CALLBACK Listed(HWND, LPARAM) { return TRUE; }
""", []),
}


def self_test():
    with tempfile.TemporaryDirectory() as root:
        expected = []
        for relative, (text, lines) in SELF_TEST_SOURCES.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as source:
                source.write(text)
            expected.extend((relative, line) for line in lines)
        found = check(root)
    named = sorted((relative, line) for relative, line, _ in found)
    if named != sorted(expected):
        print("exception rule self-test: expected breaches at", sorted(expected))
        print("but found", named)
        for breach in found:
            print("  %s:%d: %s" % breach)
        return 1
    print("exception rule self-test: all %d breaches found, nothing else" % len(expected))
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) != 1:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        print("usage: exception_rule.py SOURCE_ROOT | --self-test", file=sys.stderr)
        return 2
    root = arguments[0]
    breaches = check(root)
    for breach in breaches:
        print("%s:%d: %s" % breach)
    if breaches:
        print("exception rule: %d breach(es): every procedure that Windows calls is declared noexcept "
              "and handed over through %s" % (len(breaches), HELPERS))
        return 1
    print("exception rule: kept in %s" % ", ".join(FOLDERS))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
