// The program's information box and text query through the application's
// dialog service, with the activation record handed over while they are
// shown; the text of the error box.
#include "framework/dialogs.h"

#include <string>

#include "framework/application.h"
#include "framework/shared.h"

namespace ui {

namespace {

// Names the dialog in the activation record (ActivationRecord,
// application.h) while it is shown and puts the saved record back when it
// has closed (also when showing it failed); counts it as an open box
// meanwhile (detail::OpenBox).
class ActivationRecordHandover {
 public:
  explicit ActivationRecordHandover(Application& app) : app_(app), saved_(app.Record()) {
    app_.SetRecord({ActivationRecord::Holder::kDialog, nullptr});
  }
  ~ActivationRecordHandover() { app_.SetRecord(saved_); }
  ActivationRecordHandover(const ActivationRecordHandover&) = delete;
  ActivationRecordHandover& operator=(const ActivationRecordHandover&) = delete;

 private:
  Application& app_;
  ActivationRecord saved_;
  detail::OpenBox open_;
};

}  // namespace

void ShowInformation(const std::string& text) {
  Application& app = Application::Instance();
  const ActivationRecordHandover handover(app);
  if (app.Dialogs().Information(text) == DialogAnswer::kNone) throw NoAnswer();
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  Application& app = Application::Instance();
  const ActivationRecordHandover handover(app);
  const DialogAnswer answer = app.Dialogs().Query(caption, prompt, value);
  if (answer == DialogAnswer::kNone) throw NoAnswer();
  return answer == DialogAnswer::kOk;
}

std::string ErrorBoxText(const std::string& message) {
  // The last byte compared as unsigned: a UTF-8 multi-byte ending counts as
  // greater than the full stop, as a letter does.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

}  // namespace ui
