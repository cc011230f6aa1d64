// Helpers shared by the framework's Qt code: UTF-8 <-> QString, window titles
// that show literally, screen centring, the form's client size for a wanted
// outer size, and the run state that the application and the forms share.
#pragma once

#include <QMargins>
#include <QSize>
#include <QString>

#include <string>

#include "framework/controls.h"

class QWidget;

namespace ui {
class Application;
}

namespace ui::detail {

// The application object, or nullptr when none exists.
Application* CurrentApplication() noexcept;

// UTF-8 to QString and back.
QString ToQString(const std::string& text);
std::string FromQString(const QString& text);

// A window title that Qt shows as given: "[*]" is Qt's placeholder for the
// modified mark, so it is doubled to show literally.
QString WindowTitleText(const std::string& caption);

// A button caption without accelerator: every '&' is doubled.
QString ButtonCaptionText(const std::string& caption);

// The origin of an outer extent centred in a screen extent: the half of the
// difference truncated toward zero, raised to 0 when negative.
int CentredOrigin(int screen_extent, int outer_extent);

// Moves the window `widget` (frame included) to the centre of its screen.
void CentreOnScreen(QWidget* widget);

// The client size that gives a window with `frame` margins the outer size
// `outer`, but never smaller than `needed` (what the controls occupy).
QSize ClientSizeForOuter(QSize outer, QMargins frame, QSize needed);

// Runs `handler` inside the application's handler boundary; without an
// application, an escaping exception is written to stderr and dropped.
void RunGuarded(const Handler& handler) noexcept;

// Tells the application to end with `code` once its message loop runs (or
// at once when it runs). Used by the default close of the main form.
void RequestEnd(int code) noexcept;

// True once Halt() has been called: no further handler runs.
bool Halted() noexcept;

}  // namespace ui::detail
