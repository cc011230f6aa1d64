// The program's information box and text query through the application's
// dialog service, with the activation record handed over while they are
// shown; the text of the error box.
#include "framework/dialogs.h"

#include "framework/application.h"

namespace ui {

namespace {

// Stands in the activation record while one of the program's dialogs is
// shown: it names no form, so no form takes it for its own. Never used as a
// form.
alignas(Form) unsigned char dialog_marker_storage[sizeof(Form)];

Form* DialogMarker() noexcept { return reinterpret_cast<Form*>(dialog_marker_storage); }

// Saves the record and names the dialog in it; puts the saved record back
// when the dialog has closed (also when showing it failed).
class ActivationRecordHandover {
 public:
  explicit ActivationRecordHandover(Application& app)
      : app_(app), saved_(app.ActiveFormRecord()) {
    app_.SetActiveFormRecord(DialogMarker());
  }
  ~ActivationRecordHandover() { app_.SetActiveFormRecord(saved_); }
  ActivationRecordHandover(const ActivationRecordHandover&) = delete;
  ActivationRecordHandover& operator=(const ActivationRecordHandover&) = delete;

 private:
  Application& app_;
  Form* saved_;
};

}  // namespace

void ShowInformation(const std::string& text) {
  Application& app = Application::Instance();
  ActivationRecordHandover handover(app);
  app.Dialogs().Information(text);
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  Application& app = Application::Instance();
  ActivationRecordHandover handover(app);
  return app.Dialogs().Query(caption, prompt, value);
}

std::string ErrorBoxText(const std::string& message) {
  // The last byte compared as unsigned: a UTF-8 multi-byte ending counts as
  // greater than the full stop, as a letter does.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

}  // namespace ui
