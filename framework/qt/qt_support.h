// Helpers shared by the framework's Qt code: UTF-8 <-> QString, the texts
// that Qt would read as markup (titles, captions), and screen centring.
#pragma once

#include <QString>

#include <string>

class QWidget;

namespace ui::qt {

// UTF-8 to QString (ill-formed sequences become U+FFFD) and back.
QString ToQString(const std::string& text);
std::string FromQString(const QString& text);

// A window title that Qt shows as given: "[*]" is Qt's placeholder for the
// modified mark, so it is doubled to show literally.
QString WindowTitleText(const std::string& caption);

// A button caption without accelerator: the "&" rule (rules.h).
QString ButtonCaptionText(const std::string& caption);

// Moves the window `widget` (frame included) to the centre of its screen.
void CentreOnScreen(QWidget* widget);

}  // namespace ui::qt
