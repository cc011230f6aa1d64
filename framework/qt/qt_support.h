// Helpers shared by the framework's Qt code: UTF-8 <-> QString, window titles
// that show literally, screen centring and the form's client size for a
// wanted outer size.
#pragma once

#include <QMargins>
#include <QSize>
#include <QString>

#include <string>

#include "framework/backend.h"
#include "framework/controls.h"

class QWidget;

namespace ui::detail {

// UTF-8 to QString and back.
QString ToQString(const std::string& text);
std::string FromQString(const QString& text);

// A window title that Qt shows as given: "[*]" is Qt's placeholder for the
// modified mark, so it is doubled to show literally.
QString WindowTitleText(const std::string& caption);

// A button caption without accelerator: every '&' is doubled.
QString ButtonCaptionText(const std::string& caption);

// Moves the window `widget` (frame included) to the centre of its screen.
void CentreOnScreen(QWidget* widget);

// The client size that gives a window with `frame` margins the outer size
// `outer`, but never smaller than `needed` (what the controls occupy).
QSize ClientSizeForOuter(QSize outer, QMargins frame, QSize needed);

}  // namespace ui::detail
