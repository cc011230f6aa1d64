// Helpers shared by the framework's Qt code.
#include "framework/qt/qt_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstddef>
#include <string>

#include "framework/rules.h"

namespace ui::qt {

// Converts text between the framework's UTF-8 strings and QString, rewrites titles and captions so
// that Qt shows their special marks literally, and centres windows. Titles and captions both pass
// through ToQString, captions after rules::DoubledAmpersands. The functions keep no state.
QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString WindowTitleText(const std::string& caption) {
  QString title = ToQString(caption);
  title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  return title;
}

QString ButtonCaptionText(const std::string& caption) { return ToQString(rules::DoubledAmpersands(caption)); }

void CentreOnScreen(QWidget* widget) {
  const QScreen* screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  // The frame counts on both sides: frameGeometry() includes it, and move() places a window by its
  // frame's corner. With a screen 1920 wide starting at x = 1920, an 800-wide window goes to 1920
  // + 560 = 2480.
  const QSize outer = widget->frameGeometry().size();
  widget->move(area.x() + rules::CentredOrigin(area.width(), outer.width()),
               area.y() + rules::CentredOrigin(area.height(), outer.height()));
}

}  // namespace ui::qt
