// The native window, button and label on Qt Widgets. Shared by the
// controls and the test hooks.
#pragma once

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "framework/backend.h"

namespace ui::qt {

class QtWindow final : public backend::NativeWindow {
 public:
  explicit QtWindow(backend::WindowEvents& events, const Font& font);
  ~QtWindow() override;
  QtWindow(const QtWindow&) = delete;  // it owns the native control
  QtWindow& operator=(const QtWindow&) = delete;

  void SetText(const std::string& caption) override;
  void SetColor(Color color) override;
  void SetFont(const Font& font) override;
  void SetOuterSize(int width, int height) override;
  void Show() override;
  void Hide() override;
  void Close() override;
  // Qt has no start-up request for the first window, and the boxes find
  // their parent by the active window: nothing to do.
  void MakeMain() override {}
  std::unique_ptr<backend::NativeButton> CreateButton(const std::string& name, Bounds bounds,
                                                      const std::string& caption, const Font& font,
                                                      backend::ButtonEvents& events) override;
  std::unique_ptr<backend::NativeLabel> CreateLabel(const std::string& name, Bounds bounds, const std::string& caption,
                                                    const Font& font) override;

  QWidget* Widget() const { return window_.get(); }

 private:
  // The window: reports activations and closes.
  class Window : public QWidget {
   public:
    Window(QtWindow& owner, backend::WindowEvents& events) : owner_(owner), events_(events) {}

   protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

   private:
    QtWindow& owner_;
    backend::WindowEvents& events_;
  };

  // Sets the client size from the wanted outer size and the frame that the
  // window system reports now, when that frame is not the one the client was
  // fitted to last and the client still has the size fitted last (nobody has
  // resized the window since). Does nothing without a wanted size, or while
  // the window is minimised, maximised or full-screen.
  void ApplyOuterSize();
  // ApplyOuterSize() whatever was fitted before: on SetOuterSize and Show.
  void ApplyOuterSizeAgain();

  std::unique_ptr<Window> window_;
  std::optional<QSize> outer_size_;
  std::optional<QMargins> applied_frame_;  // the frame the client size was fitted to
  std::optional<QSize> applied_size_;      // the client size fitted to it
};

class QtButton final : public backend::NativeButton {
 public:
  QtButton(QWidget* parent, const std::string& name, Bounds bounds, const std::string& caption, const Font& font,
           backend::ButtonEvents& events);
  ~QtButton() override;
  QtButton(const QtButton&) = delete;  // it owns the native control
  QtButton& operator=(const QtButton&) = delete;

  void SetText(const std::string& caption) override;
  void SetFont(const Font& font) override;
  Bounds GetBounds() const override;
  void Click() override;
  bool Focused() const override;

  QPushButton* Widget() const { return button_.data(); }

 private:
  QPointer<QPushButton> button_;  // owned by the window, deleted with this
};

class QtLabel final : public backend::NativeLabel {
 public:
  QtLabel(QWidget* parent, const std::string& name, Bounds bounds, const std::string& caption, const Font& font);
  ~QtLabel() override;
  QtLabel(const QtLabel&) = delete;  // it owns the native control
  QtLabel& operator=(const QtLabel&) = delete;

  void SetText(const std::string& caption) override;
  void SetFont(const Font& font) override;
  Bounds GetBounds() const override;

  QLabel* Widget() const { return label_.data(); }

 private:
  QPointer<QLabel> label_;  // owned by the window, deleted with this
};

}  // namespace ui::qt
