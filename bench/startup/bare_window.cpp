// The yardstick for the start-up benchmark: a bare Win32 window with the
// same controls as xbtf-patch's main window (22 push buttons and 7 labels at
// the same places and sizes, the same font and background), written straight
// on user32 and gdi32 with nothing else in between. It ends with 0 when the
// window is closed.
//
// Built twice: plain (the system's classic controls), and with
// BARE_COMMON_CONTROLS plus the program's common-controls v6 manifest, so that
// its buttons are the same themed controls as the program's.
#include <windows.h>
#ifdef BARE_COMMON_CONTROLS
#include <commctrl.h>
#endif

namespace {

struct Control {
  bool button;
  int left, top, width, height;
  const wchar_t* caption;
};

// Creation order of the main window: the seven labels, then Button1 to Button22.
const Control kControls[] = {
    {false, 42, 328, 32, 13, L"Label1"},
    {false, 42, 344, 32, 13, L"Label2"},
    {false, 40, 360, 32, 13, L"Label3"},
    {false, 40, 376, 32, 13, L"Label4"},
    {false, 40, 392, 32, 13, L"Label5"},
    {false, 40, 408, 32, 13, L"Label6"},
    {false, 40, 424, 32, 13, L"Label7"},
    {true, 40, 40, 290, 25, L"Geld auf 16843009 patchen."},
    {true, 40, 72, 290, 25, L"Button 2"},
    {true, 40, 104, 290, 25, L"Button 3"},
    {true, 40, 136, 290, 25, L"Button 4"},
    {true, 40, 168, 290, 25, L"Button 5"},
    {true, 40, 200, 290, 25, L"Button6"},
    {true, 40, 232, 290, 25, L"Button7"},
    {true, 40, 264, 290, 25, L"Button8"},
    {true, 40, 296, 290, 25, L"Button9"},
    {true, 336, 40, 290, 25, L"Button10"},
    {true, 8, 40, 25, 281, L"End"},
    {true, 544, 328, 81, 113, L"Patchbutton"},
    {true, 336, 72, 290, 25, L"Button13"},
    {true, 336, 104, 290, 25, L"Button14"},
    {true, 336, 136, 290, 25, L"Button15"},
    {true, 336, 168, 290, 25, L"Button16"},
    {true, 336, 200, 290, 25, L"Button17"},
    {true, 336, 232, 290, 25, L"Button18"},
    {true, 336, 264, 290, 25, L"Button19"},
    {true, 336, 296, 290, 25, L"Button20"},
    {true, 8, 328, 25, 113, L"?"},
    {true, 40, 8, 585, 25, L"Info zum Spiel und zu den Patchvoraussetzungen."},
};

HBRUSH g_olive;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(g_olive);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
#ifdef BARE_COMMON_CONTROLS
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
#endif
  g_olive = CreateSolidBrush(RGB(128, 128, 0));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = g_olive;
  wc.lpszClassName = L"BareStartupWindow";
  RegisterClassExW(&wc);

  const DWORD style = WS_OVERLAPPEDWINDOW;
  const int width = 643, height = 472;
  int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Bare start-up window", style, left, top, width, height, nullptr,
                                nullptr, instance, nullptr);

  HDC dc = GetDC(window);
  const int font_height = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(window, dc);
  HFONT font = CreateFontW(font_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
  int id = 1;
  for (const Control& c : kControls) {
    const DWORD control_style =
        WS_CHILD | WS_VISIBLE | (c.button ? (WS_TABSTOP | BS_PUSHBUTTON | BS_MULTILINE) : (SS_LEFT | SS_NOPREFIX));
    HWND child =
        CreateWindowExW(0, c.button ? L"BUTTON" : L"STATIC", c.caption, control_style, c.left, c.top, c.width, c.height,
                        window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance, nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DeleteObject(font);
  DeleteObject(g_olive);
  return 0;
}
