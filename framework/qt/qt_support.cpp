// Helpers shared by the framework's Qt code.
#include "framework/qt/qt_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ui::detail {

QString ToQString(const std::string& text) { return QString::fromStdString(text); }

std::string FromQString(const QString& text) { return text.toStdString(); }

QString WindowTitleText(const std::string& caption) {
  QString title = ToQString(caption);
  title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  return title;
}

QString ButtonCaptionText(const std::string& caption) {
  QString text = ToQString(caption);
  text.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return text;
}

void CentreOnScreen(QWidget* widget) {
  QScreen* screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const QSize outer = widget->frameGeometry().size();
  widget->move(area.x() + CentredOrigin(area.width(), outer.width()),
               area.y() + CentredOrigin(area.height(), outer.height()));
}

QSize ClientSizeForOuter(QSize outer, QMargins frame, QSize needed) {
  const int width = outer.width() - frame.left() - frame.right();
  const int height = outer.height() - frame.top() - frame.bottom();
  return QSize(std::max({width, needed.width(), 0}), std::max({height, needed.height(), 0}));
}

}  // namespace ui::detail
