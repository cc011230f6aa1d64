// The program's boxes and its text query as Qt dialogs.
#pragma once

#include <string>

#include "framework/dialogs.h"

namespace ui::qt {

class QtDialogService : public DialogService {
 public:
  // Each runs its dialog in a nested event loop (QDialog::exec). Every
  // answer of the player (a button, Enter, Escape, the close box) emits
  // QDialog::finished; when the loop ends without it (QCoreApplication::
  // exit() or quit(), as on the session's end), the answer is kNone.

  // A QMessageBox titled "Information" with the information icon and one
  // "OK", application-modal, centred on the screen.
  DialogAnswer Information(const std::string& text) override;
  // A QMessageBox with `caption`, the error icon and one "OK",
  // application-modal, centred on the screen.
  DialogAnswer Error(const std::string& caption, const std::string& text) override;
  // A fixed-size QDialog (object name "InputQuery") with the prompt
  // ("prompt"), a line edit ("edit", at most 255 characters) and the buttons
  // "OK" ("ok", default) and "Cancel" ("cancel"), centred on the screen.
  DialogAnswer Query(const std::string& caption, const std::string& prompt, std::string& value) override;
};

}  // namespace ui::qt
