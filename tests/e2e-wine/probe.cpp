// Reads the window tree of every program in the same Wine prefix, the way
// accessibility tools read Windows programs, and answers on standard output.
//
// Reads one command per line from standard input and writes one JSON line
// (UTF-8) per command:
//   list                 every top-level window and its descendants:
//                        {"windows":[{...},...]}
//   wait <ms> <title>    waits (polling every millisecond) until a visible
//                        top-level window titled exactly <title> exists:
//                        {"found":true,"hwnd":N,"waited_ms":T} or found false
//   extent <height> <weight> <underline> <face>|<text>
//                        the size of <text> in that font, as
//                        GetTextExtentPoint32W measures it, and the face
//                        that the system chose: {"extent":[w,h],"face":"..."}
//   focus                the window with the keyboard focus and the
//                        foreground window: {"focus":N,"foreground":N}
//   post <hwnd> close    posts WM_CLOSE to the window, as another program
//                        asks it to close (taskkill without /F posts it to
//                        every top-level window of the process); no
//                        WM_SYSCOMMAND SC_CLOSE comes first, so it is not a
//                        person's close (the close box and Alt+F4 send
//                        SC_CLOSE, which becomes WM_CLOSE inside the window)
//   post <hwnd> quit <code>
//                        posts WM_QUIT with <code> to the window's thread
//                        (PostThreadMessageW)
//   post <hwnd> endsession
//                        sends WM_QUERYENDSESSION and then WM_ENDSESSION
//                        (TRUE, ENDSESSION_LOGOFF) to the window, as
//                        Windows does at log-off; answers only once the
//                        window has handled both (or after 5 s each)
//                        Each answers {"posted":true} or {"posted":false,
//                        "error":N}; endsession adds "agreed" (the answer
//                        to WM_QUERYENDSESSION).
//   mark <hwnd>          <hwnd> is a push button that is not pushed: posts it
//                        BM_SETSTATE TRUE and waits until BM_GETSTATE (sent)
//                        says pushed, then posts BM_SETSTATE FALSE and waits
//                        until it no longer does. A thread takes the
//                        messages posted to it in the order they were
//                        posted, so every message posted to the button's
//                        thread before the command has then been handled,
//                        and so has every message that those handlers
//                        posted to it in turn. {"marked":true,"waited_ms":T},
//                        or {"marked":false,"error":"..."} when it is no
//                        such button, it is pushed already, its thread did
//                        not answer within 10 s, the button went meanwhile,
//                        or a state did not show within 10 s.
//   quit                 ends the probe.
// Unknown commands answer {"error":"..."}. Standard input at its end ends the
// probe as well.
//
// A window entry holds: hwnd, parent (0 for a top-level window), owner, pid,
// tid, id (the control id), class, text (WM_GETTEXT; "timeout" true when the
// owner did not answer within the timeout), rect (window on the screen:
// left, top, right, bottom), client (client origin on the screen and client
// size: x, y, w, h), visible, enabled, style, exstyle and dpi
// (GetDpiForWindow, 0 when the system lacks it).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/framework/support/win32_utf8.h"

namespace {

using ui::testing::win32::Narrow;
using ui::testing::win32::Widen;

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string Num(long long value) { return std::to_string(value); }

unsigned long long HandleValue(HWND hwnd) { return reinterpret_cast<unsigned long long>(hwnd); }

// GetDpiForWindow exists from Windows 10 1607 on (and in Wine); looked up at
// run time so that the probe starts everywhere.
UINT DpiOf(HWND hwnd) {
  using Fn = UINT(WINAPI*)(HWND);
  static Fn fn =
      reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  return fn ? fn(hwnd) : 0;
}

// Threads that did not answer during the current listing: their other
// windows are not asked again, so that a busy program costs one timeout.
std::vector<DWORD> g_busy_threads;

// The text of `hwnd`; `timed_out` when its thread did not answer.
std::wstring TextOf(HWND hwnd, bool& timed_out) {
  timed_out = false;
  const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
  for (DWORD busy : g_busy_threads) {
    if (busy == thread) {
      timed_out = true;
      return {};
    }
  }
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) {
    timed_out = true;
    g_busy_threads.push_back(thread);
    return {};
  }
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000,
                           &copied)) {
    timed_out = true;
    g_busy_threads.push_back(thread);
    return {};
  }
  text.resize(static_cast<size_t>(copied));
  return text;
}

// The extent of `text` in a font made from a description:
// "<height> <weight> <underline 0|1> <face>|<text>" (height as in LOGFONT,
// negative for the character height). Another process's font handle is not
// ours to select, so the caller names the font.
std::string Extent(const std::string& arguments) {
  const size_t bar = arguments.find('|');
  if (bar == std::string::npos) return "{\"error\":\"extent needs <height> <weight> <underline> <face>|<text>\"}";
  long height = 0, weight = 0, underline = 0;
  int consumed = 0;
  const std::string head = arguments.substr(0, bar);
  if (std::sscanf(head.c_str(), "%ld %ld %ld %n", &height, &weight, &underline, &consumed) != 3) {
    return "{\"error\":\"bad extent arguments\"}";
  }
  const std::wstring face = Widen(head.substr(static_cast<size_t>(consumed)));
  const std::wstring text = Widen(arguments.substr(bar + 1));
  HFONT font = CreateFontW(height, 0, 0, 0, weight, FALSE, underline != 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face.c_str());
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  wchar_t chosen[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, chosen);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return "{\"extent\":[" + Num(size.cx) + "," + Num(size.cy) + "],\"face\":" + Json(Narrow(chosen)) + "}";
}

std::string Describe(HWND hwnd, HWND parent) {
  wchar_t cls[256] = {};
  GetClassNameW(hwnd, cls, 256);
  bool timed_out = false;
  const std::wstring text = TextOf(hwnd, timed_out);
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  std::string out =
      "{\"hwnd\":" + Num(static_cast<long long>(HandleValue(hwnd))) +
      ",\"parent\":" + Num(static_cast<long long>(HandleValue(parent))) +
      ",\"owner\":" + Num(static_cast<long long>(HandleValue(GetWindow(hwnd, GW_OWNER)))) + ",\"pid\":" + Num(pid) +
      ",\"tid\":" + Num(tid) + ",\"id\":" + Num(static_cast<long long>(GetWindowLongPtrW(hwnd, GWLP_ID))) +
      ",\"class\":" + Json(Narrow(cls)) + ",\"text\":" + Json(Narrow(text)) +
      ",\"timeout\":" + (timed_out ? "true" : "false") + ",\"rect\":[" + Num(rect.left) + "," + Num(rect.top) + "," +
      Num(rect.right) + "," + Num(rect.bottom) + "],\"client\":[" + Num(origin.x) + "," + Num(origin.y) + "," +
      Num(client.right) + "," + Num(client.bottom) + "],\"visible\":" + (IsWindowVisible(hwnd) ? "true" : "false") +
      ",\"enabled\":" + (IsWindowEnabled(hwnd) ? "true" : "false") +
      ",\"style\":" + Num(static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_STYLE))) +
      ",\"exstyle\":" + Num(static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_EXSTYLE))) +
      ",\"dpi\":" + Num(DpiOf(hwnd));
  return out + "}";
}

struct Listing {
  std::vector<std::string> entries;
  HWND parent = nullptr;
};

BOOL CALLBACK AddChild(HWND hwnd, LPARAM param) {
  auto* listing = reinterpret_cast<Listing*>(param);
  listing->entries.push_back(Describe(hwnd, GetAncestor(hwnd, GA_PARENT)));
  return TRUE;
}

BOOL CALLBACK AddTopLevel(HWND hwnd, LPARAM param) {
  auto* listing = reinterpret_cast<Listing*>(param);
  // Our own console's windows and Wine's hidden helper windows are listed
  // too; the caller filters by class, title or process.
  listing->entries.push_back(Describe(hwnd, nullptr));
  EnumChildWindows(hwnd, AddChild, param);  // every descendant, depth first
  return TRUE;
}

std::string ListAll() {
  g_busy_threads.clear();
  Listing listing;
  EnumWindows(AddTopLevel, reinterpret_cast<LPARAM>(&listing));
  std::string out = "{\"windows\":[";
  for (size_t i = 0; i < listing.entries.size(); ++i) {
    if (i) out += ",";
    out += listing.entries[i];
  }
  return out + "]}";
}

struct Search {
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK MatchTitle(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if (!IsWindowVisible(hwnd)) return TRUE;
  bool timed_out = false;
  if (TextOf(hwnd, timed_out) == search->title) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

std::string WaitFor(const std::string& arguments) {
  const size_t blank = arguments.find(' ');
  if (blank == std::string::npos) return "{\"error\":\"wait needs <ms> <title>\"}";
  const DWORD limit = static_cast<DWORD>(std::strtoul(arguments.substr(0, blank).c_str(), nullptr, 10));
  Search search;
  search.title = Widen(arguments.substr(blank + 1));
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    g_busy_threads.clear();
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
    const ULONGLONG waited = GetTickCount64() - start;
    if (search.found) {
      return "{\"found\":true,\"hwnd\":" + Num(static_cast<long long>(HandleValue(search.found))) +
             ",\"waited_ms\":" + Num(static_cast<long long>(waited)) + "}";
    }
    if (waited >= limit) return "{\"found\":false,\"waited_ms\":" + Num(static_cast<long long>(waited)) + "}";
    Sleep(1);
  }
}

std::string Focus() {
  HWND foreground = GetForegroundWindow();
  HWND focus = nullptr;
  if (foreground) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(foreground, nullptr), &info)) focus = info.hwndFocus;
  }
  return "{\"focus\":" + Num(static_cast<long long>(HandleValue(focus))) +
         ",\"foreground\":" + Num(static_cast<long long>(HandleValue(foreground))) + "}";
}

std::string Post(const std::string& arguments) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(arguments.c_str(), &end, 10);
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
  std::string what = end != nullptr ? std::string(end) : std::string();
  while (!what.empty() && what.front() == ' ') what.erase(0, 1);
  auto result = [](bool ok, const std::string& more = {}) {
    return std::string("{\"posted\":") + (ok ? "true" : "false") +
           (ok ? std::string() : ",\"error\":" + Num(static_cast<long long>(GetLastError()))) + more + "}";
  };
  if (what == "close") return result(PostMessageW(hwnd, WM_CLOSE, 0, 0) != FALSE);
  if (what.rfind("quit ", 0) == 0) {
    const WPARAM code = static_cast<WPARAM>(std::strtoul(what.c_str() + 5, nullptr, 10));
    const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    return result(thread != 0 && PostThreadMessageW(thread, WM_QUIT, code, 0) != FALSE);
  }
  if (what == "endsession") {
    DWORD_PTR agreed = 0;
    if (!SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &agreed))
      return result(false);
    const bool ended =
        SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, nullptr) != 0;
    return result(ended, std::string(",\"agreed\":") + (agreed ? "true" : "false"));
  }
  return "{\"error\":" + Json("post needs <hwnd> close|quit <code>|endsession") + "}";
}

// Waits up to `limit` ms until the button `hwnd` reports itself pushed
// (`pushed`) or not; false when it did not, or when it is gone.
bool WaitPushed(HWND hwnd, bool pushed, ULONGLONG limit) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (!IsWindow(hwnd)) return false;
    DWORD_PTR state = 0;
    if (SendMessageTimeoutW(hwnd, BM_GETSTATE, 0, 0, SMTO_ABORTIFHUNG, 2000, &state) &&
        ((state & BST_PUSHED) != 0) == pushed) {
      return true;
    }
    if (GetTickCount64() - start >= limit) return false;
    Sleep(1);
  }
}

std::string Mark(const std::string& arguments) {
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(arguments.c_str(), nullptr, 10)));
  auto failed = [](const std::string& why) { return "{\"marked\":false,\"error\":" + Json(why) + "}"; };
  wchar_t cls[64] = {};
  if (!IsWindow(hwnd) || GetClassNameW(hwnd, cls, 64) == 0 || lstrcmpiW(cls, L"Button") != 0) {
    return failed("no button " + arguments);
  }
  DWORD_PTR state = 0;
  if (!SendMessageTimeoutW(hwnd, BM_GETSTATE, 0, 0, SMTO_ABORTIFHUNG, 10000, &state)) {
    return failed("the button's thread did not answer within 10 s");
  }
  if ((state & BST_PUSHED) != 0) return failed("the button is pushed already");
  const ULONGLONG start = GetTickCount64();
  for (const bool pushed : {true, false}) {
    if (!PostMessageW(hwnd, BM_SETSTATE, pushed ? TRUE : FALSE, 0)) {
      return failed("PostMessageW failed: " + Num(static_cast<long long>(GetLastError())));
    }
    if (!WaitPushed(hwnd, pushed, 10000)) {
      return failed(IsWindow(hwnd) ? std::string("the button's thread did not take the posted state within 10 s")
                                   : std::string("the button went"));
    }
  }
  return "{\"marked\":true,\"waited_ms\":" + Num(static_cast<long long>(GetTickCount64() - start)) + "}";
}

void Answer(const std::string& line) {
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  // Report screen coordinates in physical pixels, whatever the scale.
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (auto fn = reinterpret_cast<SetContext>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
    if (!fn(reinterpret_cast<HANDLE>(-4)) && !fn(reinterpret_cast<HANDLE>(-3))) SetProcessDPIAware();
  } else {
    SetProcessDPIAware();
  }
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, stdin)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const size_t blank = line.find(' ');
    const std::string command = line.substr(0, blank);
    const std::string arguments = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (command == "list") {
      Answer(ListAll());
    } else if (command == "wait") {
      Answer(WaitFor(arguments));
    } else if (command == "extent") {
      Answer(Extent(arguments));
    } else if (command == "focus") {
      Answer(Focus());
    } else if (command == "post") {
      Answer(Post(arguments));
    } else if (command == "mark") {
      Answer(Mark(arguments));
    } else if (command == "quit") {
      break;
    } else {
      Answer("{\"error\":" + Json("unknown command: " + command) + "}");
    }
  }
  return 0;
}
