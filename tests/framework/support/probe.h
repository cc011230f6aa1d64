// What the window system shows of the framework's forms and controls, read
// back as a person (or an accessibility tool) sees it, and input given the
// way a person gives it. The contract tests use only this, the framework's
// test hooks (framework/testing.h) and the ui:: API, so that they run on
// every backend. One implementation per backend: qt_probe.cpp (Qt Widgets),
// win32_probe.cpp (plain Win32).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/controls.h"

namespace ui::testing {

// Handles events until `done` holds (true) or `limit_ms` have passed (false).
bool WaitUntil(const std::function<bool()>& done, int limit_ms = 3000);
// Handles events for `ms` milliseconds.
void Settle(int ms);
// Runs `action` once from the event loop of this thread after about `ms`
// milliseconds (also from a message loop of a modal dialog, and from
// Application::Run()).
void After(int ms, std::function<void()> action);

// A font as the window system realised it.
struct FontSeen {
  std::string face;      // the face actually used (a stand-in where the wanted one is missing)
  int pixel_height = 0;  // the character height in pixels
  bool bold = false;
  bool underline = false;
};

struct Margins {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A form's window as the window system has it.
struct WindowSeen {
  std::string caption;  // the text in the title bar
  Bounds screen;        // the screen the window is on
  Margins frame;        // frame and title bar around the client area, as the window system reports them
  bool sizeable = false, minimize_box = false, maximize_box = false, system_menu = false;
  FontSeen font;  // the window's font
};
WindowSeen See(const Form& form);

// A control as the window system has it.
struct ControlSeen {
  std::string text;             // the text a person reads on the control
  std::string accessible_name;  // what a screen reader says the control is
  bool accelerator = false;     // one of its letters is marked as a keyboard accelerator
  bool literal = false;         // every text set is shown as given: no markup, no accelerator marks
  bool on_form = false;         // a child of the form's window (see the overloads below)
  bool tab_stop = false;        // reached with the Tab key
  bool default_button = false;  // pressed by Enter wherever the focus is
  bool takes_focus = false;     // can hold the keyboard focus at all
  bool wraps = false;           // breaks a long text into several lines
  FontSeen font;
  int text_width = 0;   // the width of `text` in the control's font
  int line_height = 0;  // the height of one line of that font
};
ControlSeen See(const Button& button, const Form& form);
ControlSeen See(const Label& label, const Form& form);

// The colour of the form's pixel at client point (x, y), as painted now.
Color PixelAt(const Form& form, int x, int y);
// Whether the button, as painted now, shows a pixel within `tolerance` (per
// channel) of `colour`.
bool ShowsColour(const Button& button, Color colour, int tolerance);

enum class Key { kTab, kSpace, kReturn, kEscape };
// Presses and releases `key` on the control that has the keyboard focus, as
// the keyboard does, and handles the events that follow. False when nothing
// has the focus.
bool PressKey(Key key);
// Presses and releases Tab with Shift held down on the control that has the
// keyboard focus, as the keyboard does, and handles the events that follow;
// Shift is up again afterwards. False when nothing has the focus.
bool PressShiftTab();
// A left mouse click in the middle of the button, through the window
// system's input handling.
void ClickWithTheMouse(const Button& button);
// Closes the form's window as its close box does (the event arrives through
// the event loop).
void CloseWithTheCloseBox(Form& form);
// Makes the form's window the active one again, as a click on it does.
void Activate(Form& form);

// A top-level window that belongs to no form: it stands for another
// program's window. Shown and made active when created.
class OtherWindow {
 public:
  OtherWindow();
  ~OtherWindow();
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;
  bool Active() const;
  void MoveTo(int left, int top, int width, int height);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Counts every activation that reaches a form's window, whether or not the
// form's OnActivate runs for it.
class ActivationCounter {
 public:
  explicit ActivationCounter(const Form& form);
  ~ActivationCounter();
  ActivationCounter(const ActivationCounter&) = delete;
  ActivationCounter& operator=(const ActivationCounter&) = delete;
  int Count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Counts the close events (requests to close) that reach a form's window.
class CloseCounter {
 public:
  explicit CloseCounter(const Form& form);
  ~CloseCounter();
  CloseCounter(const CloseCounter&) = delete;
  CloseCounter& operator=(const CloseCounter&) = delete;
  int Count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Counts the times a button is painted.
class PaintCounter {
 public:
  explicit PaintCounter(const Button& button);
  ~PaintCounter();
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;
  int Count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui::testing
