// The test hooks on Qt.
#include "framework/qt/qt_testing.h"

#include <QApplication>
#include <QWindow>

#include "framework/backend.h"
#include "framework/controls.h"
#include "framework/qt/qt_impl.h"

namespace ui::testing {

namespace {

// Drives and inspects the real Qt widgets for the tests. The Native() overloads go from a
// framework object through detail::NativeAccess to its widget, and the state and geometry hooks
// build on them. The casts there are unchecked, so they hold only while the objects were made by
// the Qt backend.
Bounds ToBounds(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

Bounds OnScreen(const QWidget* widget) {
  if (widget == nullptr) return {};
  // mapToGlobal() of the origin and size() both leave out the frame, so for a form this is the
  // client area; OuterScreenBounds takes frameGeometry() instead.
  return ToBounds(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

}  // namespace

QWidget* Native(const Form& form) { return static_cast<qt::QtWindow&>(detail::NativeAccess::Window(form)).Widget(); }

QPushButton* Native(const Button& button) {
  auto* native = static_cast<qt::QtButton*>(detail::NativeAccess::Control(button));
  // A null here becomes empty bounds in OnScreen.
  return native != nullptr ? native->Widget() : nullptr;
}

QLabel* Native(const Label& label) {
  auto* native = static_cast<qt::QtLabel*>(detail::NativeAccess::Control(label));
  return native != nullptr ? native->Widget() : nullptr;
}
void ProcessEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void PostQuit(int code) { QCoreApplication::exit(code); }

void EndSession() {
  QEvent quit(QEvent::Quit);
  // sendEvent() delivers before it returns, which is why the event can live on the stack.
  QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
}

bool IsShown(const Form& form) { return Native(form)->isVisible(); }

bool IsActive(const Form& form) { return QApplication::activeWindow() == Native(form); }

bool IsMinimized(const Form& form) { return Native(form)->isMinimized(); }

void Minimize(Form& form) { Native(form)->showMinimized(); }

void Restore(Form& form) {
  QWidget* window = Native(form);
  window->showNormal();
  window->activateWindow();
}

Bounds ClientScreenBounds(const Form& form) { return OnScreen(Native(form)); }

Bounds OuterScreenBounds(const Form& form) { return ToBounds(Native(form)->frameGeometry()); }

Bounds ScreenBounds(const Button& button) { return OnScreen(Native(button)); }

Bounds ScreenBounds(const Label& label) { return OnScreen(Native(label)); }

}  // namespace ui::testing
