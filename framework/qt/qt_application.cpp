// The toolkit on Qt: QApplication, the application icon, the stand-in face,
// the message loop, the boxes; the program's path and lower-casing.
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QStringDecoder>

#include <memory>
#include <optional>
#include <string>

#include "framework/backend.h"
#include "framework/dialogs.h"
#include "framework/qt/qt_dialogs.h"
#include "framework/qt/qt_impl.h"
#include "framework/qt/qt_support.h"
#include "framework/rules.h"

namespace ui {

namespace {

// Where a face is not installed, the first installed of its stand-ins
// takes its place (Qt's own choice would be any face).
void SubstituteFace(const std::string& face) {
  const QStringList families = QFontDatabase::families();
  const QString wanted = qt::ToQString(face);
  if (families.contains(wanted, Qt::CaseInsensitive)) return;
  // Qt scales every face itself (device-independent pixels): the faces for 96 dpi.
  for (const std::string& candidate : rules::FaceCandidates(face, 96)) {
    const QString stand_in = qt::ToQString(candidate);
    if (families.contains(stand_in, Qt::CaseInsensitive)) {
      QFont::insertSubstitution(wanted, stand_in);
      return;
    }
  }
}

// QApplication, except for a quit. Qt's own answer to QEvent::Quit (sent by
// QCoreApplication::quit() and by the session manager when the session
// ends) first asks every window to close and gives up when one refuses; the
// main form refuses while a box is open, and a box's close would count as
// its OK. Here a quit ends every running event loop at once with code 0, a
// box's loop included, so that the box ends without the player's answer.
class Toolkit : public QApplication {
 public:
  using QApplication::QApplication;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Quit) {
      QCoreApplication::exit(0);
      return true;
    }
    return QApplication::event(event);
  }
};

class QtApplication final : public backend::NativeApplication {
 public:
  QtApplication(int& argc, char** argv) : qt_(argc, argv) {
    QApplication::setQuitOnLastWindowClosed(false);  // the main form's close ends the loop
    // The application display name is left alone: on X11, Qt appends it to
    // every window title, which would change the form's and the boxes' captions.
    const QString icon_path = QStringLiteral(":/MAINICON");
    if (QFile::exists(icon_path)) QApplication::setWindowIcon(QIcon(icon_path));
    SubstituteFace(Font{}.face);
  }

  std::unique_ptr<backend::NativeWindow> OpenWindow(backend::WindowEvents& events, const Font& font) override {
    return std::make_unique<qt::QtWindow>(events, font);
  }
  int RunLoop() override { return QApplication::exec(); }
  void QuitLoop(int code) noexcept override { QCoreApplication::exit(code); }
  DialogService& Dialogs() noexcept override { return dialogs_; }

 private:
  Toolkit qt_;
  qt::QtDialogService dialogs_;
};

}  // namespace

std::unique_ptr<backend::NativeApplication> backend::Start(int& argc, char** argv) {
  return std::make_unique<QtApplication>(argc, argv);
}

std::string backend::ProgramPath() { return qt::FromQString(QCoreApplication::applicationFilePath()); }

std::optional<std::string> backend::LowerCaseAfterFirst(const std::string& text) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString wide = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (decoder.hasError()) return std::nullopt;
  if (wide.isEmpty()) return text;
  const qsizetype first = wide.at(0).isHighSurrogate() && wide.size() > 1 ? 2 : 1;
  return qt::FromQString(wide.left(first) + wide.mid(first).toLower());
}

}  // namespace ui
