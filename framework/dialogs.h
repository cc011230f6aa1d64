// The program's modal boxes and its text query. They all go through one
// DialogService, so that tests can answer them, type into the query or
// cancel it and see what was shown, in order. The real program uses the
// window system's boxes and a query dialog of the framework's own. Every
// text is UTF-8 and shown as plain text.
#pragma once

#include <string>

namespace ui {

// How a box or the query ended.
enum class DialogAnswer {
  kOk,      // the player closed it: OK, Enter, a box's Escape or close box
  kCancel,  // the player cancelled the query: Cancel, Escape, its close box
  kNone,    // it ended without the player's answer: a quit reached its
            // message loop (a posted quit, the session ending)
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Information box: title "Information", information icon, one "OK",
  // centred on the screen, modal. Returns when closed: kOk, or kNone.
  virtual DialogAnswer Information(const std::string& text) = 0;
  // Error box: `caption` in the title bar, error icon, one OK, modal.
  // Returns kOk or kNone, as the information box.
  virtual DialogAnswer Error(const std::string& caption, const std::string& text) = 0;
  // Text query: caption, prompt above a one-line field of at most 255
  // characters that starts with `value`, all selected; "OK" (default, Enter)
  // and "Cancel" (Escape). kOk: `value` gets the field's text. kCancel or
  // kNone: `value` is unchanged.
  virtual DialogAnswer Query(const std::string& caption, const std::string& prompt, std::string& value) = 0;
  // A box or the query that cannot be shown throws std::system_error.
};

// Thrown by ShowInformation and InputQuery when the box or the query ended
// without the player's answer (kNone). It is deliberately no
// std::exception, so that code which handles errors lets it pass: the
// patch run stops where it is, writes nothing more, and its clean-up runs
// as it unwinds. The handler boundary (Application::RunHandler) ends the
// handler quietly for it, without the error box; the quit that ended the
// box then ends the program's message loop with its code.
class NoAnswer {};

// The information box of the program (through the application's service).
// Throws NoAnswer when it ended without the player's answer.
void ShowInformation(const std::string& text);
// The text query of the program (through the application's service): true
// for OK (`value` holds the field's text), false for Cancel. Throws
// NoAnswer when it ended without the player's answer.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
// The text of an error box for an error's message: a full stop is appended
// when the message is not empty and its last character's code is greater
// than that of the full stop.
std::string ErrorBoxText(const std::string& message);

}  // namespace ui
