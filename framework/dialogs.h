// The program's modal boxes and its text query. They all go through one
// DialogService, so that tests can answer them, type into the query or
// cancel it and see what was shown, in order. The real program uses the
// window system's boxes and a query dialog of the framework's own. Every
// text is UTF-8 and shown as plain text.
#pragma once

#include <string>

namespace ui {

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Information box: title "Information", information icon, one "OK",
  // centred on the screen, modal. Returns when closed.
  virtual void Information(const std::string& text) = 0;
  // Error box: `caption` in the title bar, error icon, one OK, modal.
  virtual void Error(const std::string& caption, const std::string& text) = 0;
  // Text query: caption, prompt above a one-line field of at most 255
  // characters that starts with `value`, all selected; "OK" (default, Enter)
  // and "Cancel" (Escape). OK: `value` gets the field's text, true.
  // Any other close: `value` is unchanged, false.
  virtual bool Query(const std::string& caption, const std::string& prompt,
                     std::string& value) = 0;
};

// The information box of the program (through the application's service).
void ShowInformation(const std::string& text);
// The text query of the program (through the application's service).
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
// The text of an error box for an error's message: a full stop is appended
// when the message is not empty and its last character's code is greater
// than that of the full stop.
std::string ErrorBoxText(const std::string& message);

}  // namespace ui
