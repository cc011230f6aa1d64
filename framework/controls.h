// Form, push button and one-line label. The framework's controls wrap the
// window system's own controls; none of its types shows here, so the
// program's own code depends on no window system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {

struct Color {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Color&) const = default;
};
inline constexpr Color clBlack{0, 0, 0};
inline constexpr Color clOlive{128, 128, 0};
inline constexpr Color clTeal{0, 128, 128};
inline constexpr Color clBlue{0, 0, 255};

struct Font {
  std::string face = "MS Sans Serif";  // a similar sans-serif face stands in where it is missing
  int pixel_height = 11;               // at 96 pixels per inch (8 point)
  Color color = clBlack;
  bool bold = false;
  bool underline = false;
  bool operator==(const Font&) const = default;
};

struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Bounds&) const = default;
};

using Handler = std::function<void()>;

class Form;

namespace detail {
struct NativeAccess;  // the native objects behind these (backend.h)
}

// A push button with a tab stop. Its click handler runs inside the handler
// boundary (Application::RunHandler): an exception that leaves it is shown
// in the error box.
class Button {
 public:
  Button(Form& owner, std::string name, Bounds bounds, const std::string& caption);
  ~Button();
  Button(const Button&) = delete;
  Button& operator=(const Button&) = delete;

  const std::string& Name() const noexcept { return name_; }
  void SetCaption(const std::string& caption);  // takes effect and is painted at once
  std::string Caption() const;
  Bounds GetBounds() const;
  void SetFont(const Font& font);
  Font GetFont() const;
  void OnClick(Handler handler);
  void Click();  // as a person's click on the button
  bool Focused() const;

 private:
  friend class Form;
  friend struct detail::NativeAccess;
  struct Impl;  // NOLINT(cppcoreguidelines-virtual-class-destructor): final, deleted only as itself
  std::string name_;
  std::unique_ptr<Impl> impl_;
};

// A one-line label sized to its text; takes no focus.
class Label {
 public:
  Label(Form& owner, std::string name, Bounds bounds, const std::string& caption);
  ~Label();
  Label(const Label&) = delete;
  Label& operator=(const Label&) = delete;

  const std::string& Name() const noexcept { return name_; }
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  Bounds GetBounds() const;

 private:
  friend class Form;
  friend struct detail::NativeAccess;
  struct Impl;
  std::string name_;
  std::unique_ptr<Impl> impl_;
};

// A top-level window. Controls are created on it in tab order. Controls and
// their form may be destroyed in any order: a control whose form is gone
// keeps its caption and font, shows nothing and does nothing.
class Form {
 public:
  Form();
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  void SetCaption(const std::string& caption);
  std::string Caption() const;
  // Outer size, frame and title bar included, where the window system lets
  // the program set it; the client area always holds every control.
  void SetOuterSize(int width, int height);
  void SetColor(Color color);
  // The form's font, taken by every control without a font of its own.
  // Throws std::system_error when the window system refuses the font; then
  // nothing has changed (once the window has the font, its controls cannot
  // refuse it: backend.h, NativeWindow::SetFont).
  void SetFont(const Font& font);
  Font GetFont() const;
  // Runs when the focus enters this form while the application's activation
  // record (ActivationRecord, application.h) names another form, a dialog or
  // none, and no box or query of the program is open.
  void OnActivate(Handler handler);
  // Shows the window centred on the screen (negative offsets raised to 0)
  // and activates it.
  void Show();
  void Close();  // the default close: for the main form, the program ends

 private:
  friend class Button;
  friend class Label;
  friend struct detail::NativeAccess;
  struct Impl;  // NOLINT(cppcoreguidelines-virtual-class-destructor): final, deleted only as itself
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui
