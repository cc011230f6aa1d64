// Drives the window system's real modal boxes and the real text query in
// tests, as a person would: while a click or a call blocks in a modal
// dialog, the driver (a timer of the event loop) finds each dialog that
// opens, matches it against the next expected title, records what it shows
// and hands it to the action, which types and presses. An unexpected
// dialog, or one still open after the time limit, is closed and reported,
// so that a test never hangs. One implementation per backend:
// qt_dialog_driver.cpp, win32_dialog_driver.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/framework/support/probe.h"

namespace ui::testing {

// A box or the query as it showed when the driver found it.
struct DialogSeen {
  enum class Icon { kNone, kInformation, kError, kOther };
  std::string title;
  std::string text;      // a box's message, or the query's prompt
  bool literal = false;  // the text is shown as given (no markup, no accelerator marks)
  Icon icon = Icon::kNone;
  std::vector<std::string> buttons;  // captions, in order
  std::string default_button;        // caption of the button that Enter presses
  bool modal = false;                // the program's other windows take no input meanwhile
  bool centred = false;              // placed in the middle of the screen
  bool fixed_size = false;           // the user cannot resize it
  // The query only.
  bool has_field = false;
  std::string field;                  // the field's text when it opened
  std::string selected;               // the part of it that was selected
  int field_limit = 0;                // most characters the field takes
  bool field_focused = false;         // the field has the keyboard focus
  bool buttons_side_by_side = false;  // OK left of Cancel on one line
  bool field_below_prompt = false;    // prompt, then field, then the buttons
};

// The dialog in hand, for an action.
class OpenDialog {
 public:
  virtual ~OpenDialog() = default;
  virtual const DialogSeen& Seen() const = 0;
  // Types `text` (UTF-8) into the control that has the focus, key by key.
  virtual void Type(const std::string& text) = 0;
  // Presses and releases a key on the control that has the focus.
  virtual void Press(Key key) = 0;
  // Clicks the button with that caption.
  virtual void Click(const std::string& caption) = 0;
  // Closes the dialog with its close box (the person's close: Win32
  // WM_SYSCOMMAND SC_CLOSE, as the close box and Alt+F4 send it).
  virtual void CloseWindow() = 0;
  // A close request that is not the person's, as another program's
  // (taskkill without /F) reaches the dialog: on Win32 a WM_CLOSE posted to
  // it; on Qt the same close as the close box, since the window manager
  // sends both as one request.
  virtual void CloseFromOutside() = 0;
  // Whether the dialog is still shown (a box that ended is hidden first).
  virtual bool StillOpen() const = 0;
  // The field's current text (the query only).
  virtual std::string FieldText() const = 0;
};

class DialogDriver {
 public:
  using Action = std::function<void(OpenDialog& dialog)>;

  explicit DialogDriver(int limit_ms = 5000);
  ~DialogDriver();
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  // The next dialog to open must carry `title`; `act` must close it.
  void Expect(std::string title, Action act);

  bool AllHandled() const;
  // Every problem seen, "; "-separated: unexpected dialogs, dialogs left
  // open. Empty when there was none.
  std::string Problems() const;
  // What each handled dialog showed, in order.
  const std::vector<DialogSeen>& Seen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Presses Return on a dialog: the common action.
inline void PressReturn(OpenDialog& dialog) { dialog.Press(Key::kReturn); }

}  // namespace ui::testing
