// What a toolkit backend supplies: read this first when adding a control,
// fixing a backend or writing a third one.
//
// The framework's classes (application.h, controls.h, dialogs.h) are written
// once, in application.cpp, controls.cpp and dialogs.cpp; they keep every
// rule of the program's look and behaviour (run state, form ownership, the
// handler boundary of Application::RunHandler, the activation record of
// ActivationRecord, the title rule, which controls use the form's font) and
// reach the window system only through the primitives below. The rules that
// a backend has to apply inside its own code (centring, the outer-to-client
// size rule, the stand-in faces, the "&" rule of DoubledAmpersands) are in
// rules.h. A backend is one folder (qt/, win32/) that defines every function
// declared here and the test hooks of testing.h (with its own *_testing.h
// for tests that need its native objects), and includes its toolkit in its
// own sources only.
//
// Every primitive runs on the user-interface thread. One that the window
// system refuses (a window, control, font or brush it cannot make) throws
// std::system_error and leaves the object as it was; the others cannot fail.
// The events a native object reports (WindowEvents, ButtonEvents) are called
// from the toolkit's event dispatch; they never throw, so no exception
// crosses the toolkit, and a backend's own window procedure catches
// everything else.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "framework/controls.h"
#include "framework/dialogs.h"

namespace ui::backend {

// ----------------------------------------------------------------- events

// What a native window tells its form.
class WindowEvents {
 public:
  // The window has become the active window: reported for every
  // activation, also while a box or the query is open or closing and for
  // one that the toolkit queued earlier. The shared code drops those that
  // arrive while one of the program's boxes is open (detail::FormActivated,
  // application.cpp).
  virtual void Activated() noexcept = 0;
  // The window was closed (close box, system menu, Alt+F4, a close request
  // from another program, or NativeWindow::Close()); it has gone out of
  // sight. Never reported while one of the program's boxes or the query is
  // open: the backend ignores a close request for the window meanwhile (the
  // window stays as it is), as the window system ignores the close box of
  // the window the box disables. What a box does with a close request of
  // its own: NativeApplication::Dialogs().
  virtual void Closed() noexcept = 0;

 protected:
  ~WindowEvents() = default;
};

// What a native push button tells its button.
class ButtonEvents {
 public:
  // The button was pressed: mouse, Space, Enter, or NativeButton::Click().
  virtual void Clicked() noexcept = 0;

 protected:
  ~ButtonEvents() = default;
};

// ---------------------------------------------------------------- controls

// A native push button on a native window. Destroying it destroys the
// control; the shared code destroys every control before its window.
class NativeButton {
 public:
  virtual ~NativeButton() = default;
  // Sets the caption, shown as typed (no accelerator), and paints it at once.
  virtual void SetText(const std::string& caption) = 0;
  // Face, pixel height at 96 dpi, colour, bold and underline of the caption.
  virtual void SetFont(const Font& font) = 0;
  // Where it stands in the window's client area, in device pixels.
  virtual Bounds GetBounds() const = 0;
  // Presses the button the way a click does: ButtonEvents::Clicked follows.
  virtual void Click() = 0;
  virtual bool Focused() const = 0;
};

// A native one-line label: plain text, no wrapping, no focus, the window's
// background showing through, sized to its text from its left and top.
class NativeLabel {
 public:
  virtual ~NativeLabel() = default;
  // Sets the text, fits the label to it and paints it at once.
  virtual void SetText(const std::string& caption) = 0;
  // The label's font (its colour is the text colour); the label refits.
  virtual void SetFont(const Font& font) = 0;
  virtual Bounds GetBounds() const = 0;
};

// A native top-level window: a sizeable frame with title bar, system menu,
// minimise and maximise boxes; created hidden. Destroying it destroys the
// window (its controls are gone by then).
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // The title bar's text, shown literally.
  virtual void SetText(const std::string& caption) = 0;
  // The background of the client area, also behind the labels.
  virtual void SetColor(Color color) = 0;
  // The window's own font (the labels' text colour included). Makes the
  // font for the window and its controls: once the window has taken a font,
  // SetFont of its buttons and labels with the same font cannot fail (what
  // Form::SetFont relies on: it throws before anything changes, or changes
  // the form and every control that uses its font).
  virtual void SetFont(const Font& font) = 0;
  // Outer size at 96 dpi, frame and title bar included: the client area is
  // ClientExtentForOuter() of it (rules.h) at the window's current dpi,
  // applied now and whenever the window is shown. Qt applies it again when
  // the window system reports another frame (a window manager reports it
  // after mapping), as long as the window still has the size applied last:
  // once the person (or the window manager) has given it another size,
  // that size stays until the next Show or SetOuterSize. On a dpi change
  // Win32 takes the rectangle Windows suggests for the new dpi (which keeps
  // the window under the pointer that moved it) and scales fonts and
  // controls; the outer size is not applied again then.
  virtual void SetOuterSize(int width, int height) = 0;
  // Shows the window centred on its screen (CentredOrigin(), rules.h) and
  // activates it; the focus goes to the control that last had it, else to
  // the first button. The main window's first showing follows the start-up
  // request of the process (normal, maximised, minimised) where the window
  // system has one.
  virtual void Show() = 0;
  // Hides the window without a close event.
  virtual void Hide() = 0;
  // Closes it as the close box does: WindowEvents::Closed follows.
  virtual void Close() = 0;
  // This is the program's main window (the first form created): its first
  // showing follows the start-up request, and boxes fall back to it as
  // their owner.
  virtual void MakeMain() = 0;
  // A push button with a tab stop at `bounds` (96 dpi); creation order is
  // tab order; `name` is the control's name for tools (Qt's object name).
  // Throws std::system_error when the window system refuses it.
  virtual std::unique_ptr<NativeButton> CreateButton(const std::string& name, Bounds bounds, const std::string& caption,
                                                     const Font& font, ButtonEvents& events) = 0;
  // A label at `bounds`' left and top (96 dpi). Throws as above.
  virtual std::unique_ptr<NativeLabel> CreateLabel(const std::string& name, Bounds bounds, const std::string& caption,
                                                   const Font& font) = 0;
};

// ------------------------------------------------------------- application

// The toolkit for the process: one while an Application exists.
class NativeApplication {
 public:
  // Ends the toolkit; every window is gone by then.
  virtual ~NativeApplication() = default;
  // A hidden top-level window with `font` and the application's icon.
  // Throws std::system_error when the window system refuses it.
  virtual std::unique_ptr<NativeWindow> OpenWindow(WindowEvents& events, const Font& font) = 0;
  // Runs the message loop until QuitLoop() or a quit from outside (Win32:
  // WM_QUIT; Qt: QCoreApplication::exit() or quit(), the session's end);
  // returns its code.
  virtual int RunLoop() = 0;
  // Makes the running loop return `code`; called only while it runs. Called
  // from a handler inside an open box's or the query's own loop, it ends
  // that loop first (the box ends without an answer: kNone) and then
  // RunLoop().
  virtual void QuitLoop(int code) noexcept = 0;
  // The window system's information box, error box and text query, as
  // DialogService describes them. A box or the query whose loop ends
  // without the player's answer (a quit posted from outside, the session's
  // end) returns DialogAnswer::kNone and leaves the quit to RunLoop(), so
  // that the program ends with the quit's code; on the session's end the
  // backend makes sure such a quit arrives (Win32: WM_ENDSESSION posts
  // one; Qt: the session manager sends QEvent::Quit, which the backend
  // answers by ending every loop, qt_application.cpp). One that cannot be
  // shown throws std::system_error.
  //
  // A close request for a box or the query counts as the player's answer
  // when it comes as the person's would (the close box, Alt+F4): a box ends
  // as with OK, the query as with Cancel. Another program's plain close
  // request (taskkill without /F on Windows sends WM_CLOSE to every
  // top-level window of the process) is ignored where the window system
  // tells it apart: Win32 drops a WM_CLOSE that no SC_CLOSE of that box led
  // to (win32_dialogs.cpp), and the box stays until the player answers; an
  // SC_CLOSE that another program posts looks like the person's and ends
  // the box. Qt cannot tell them apart (the
  // window manager sends WM_DELETE_WINDOW for both), so on Qt every close
  // request for a box is taken as the person's.
  virtual DialogService& Dialogs() noexcept = 0;
};

// Starts the toolkit: DPI awareness, common controls, the application icon,
// the stand-in face for "MS Sans Serif". `argc`/`argv` as main() got them.
std::unique_ptr<NativeApplication> Start(int& argc, char** argv);

// -------------------------------------------------------- platform texts

// The program file's own path, in UTF-8 (empty when unknown).
std::string ProgramPath();

// `text` with every letter after its first character in lower case, by
// the platform's own case rules; nullopt when `text` is not UTF-8.
std::optional<std::string> LowerCaseAfterFirst(const std::string& text);

// ------------------------------------------- what the shared code answers

// Whether one of the program's boxes or the query is open now (the error
// box included): the shared code counts each while it is shown
// (application.cpp), from before it appears until its call returns. A
// backend asks this instead of counting the boxes itself: it ignores a close
// request for a window meanwhile (WindowEvents::Closed).
bool BoxOpen() noexcept;

}  // namespace ui::backend

namespace ui::detail {

// The native objects behind the framework's objects, for a backend's test
// hooks (nullptr once a control's form is gone), and what the application
// does to its forms. Defined in controls.cpp.
struct NativeAccess {
  static backend::NativeWindow& Window(const Form& form);
  static backend::NativeButton* Control(const Button& button);
  static backend::NativeLabel* Control(const Label& label);
  static void MakeMain(Form& form);  // closing it ends the program
  static void Hide(Form& form);
};

}  // namespace ui::detail
