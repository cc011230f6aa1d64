// The program's boxes and its text query on Win32.
#pragma once

#include <string>

#include "framework/dialogs.h"

namespace ui {

class Win32DialogService : public DialogService {
 public:
  // MessageBoxW titled "Information" with the information icon and "OK",
  // owned by the active form (every form of the program disabled meanwhile),
  // centred on the screen. Throws std::system_error when it cannot be shown.
  void Information(const std::string& text) override;
  // MessageBoxW with `caption`, the error icon and "OK", likewise.
  void Error(const std::string& caption, const std::string& text) override;
  // A modal dialog from the resource XBTF_QUERY, not resizable, centred on
  // the screen: the prompt (one line, as typed), a one-line field of at most
  // 255 characters that starts with `value`, all selected, and the buttons
  // "OK" (default: Enter) and "Cancel" (Escape, the close box).
  bool Query(const std::string& caption, const std::string& prompt, std::string& value) override;
};

}  // namespace ui
