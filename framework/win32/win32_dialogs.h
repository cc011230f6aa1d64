// The program's boxes and its text query on Win32.
#pragma once

#include <string>

#include "framework/dialogs.h"

namespace ui {

class Win32DialogService : public DialogService {
 public:
  // Each box and the query runs its own message loop (the system's modal
  // loop). A WM_QUIT that reaches it ends the box at once, and the system
  // posts the quit again; when a quit is waiting in this thread's queue after
  // the box has returned, the box ended without the player's answer: kNone,
  // and the quit is left for the program's message loop.

  // MessageBoxW titled "Information" with the information icon and "OK",
  // centred on the screen. Owned by the active form, else the shown main
  // form (MB_APPLMODAL: the owner is disabled meanwhile); without either,
  // MB_TASKMODAL (every top-level window of this thread is disabled).
  // Returns kOk or kNone; throws std::system_error when it cannot be shown.
  DialogAnswer Information(const std::string& text) override;
  // MessageBoxW with `caption`, the error icon and "OK", likewise.
  DialogAnswer Error(const std::string& caption, const std::string& text) override;
  // A modal dialog from the resource XBTF_QUERY, owned as the boxes are (the
  // owner is disabled meanwhile), not resizable, centred on the screen: the
  // prompt (one line, as typed), a one-line field of at most 255 characters
  // that starts with `value`, all selected, and the buttons "OK" (default:
  // Enter) and "Cancel" (Escape, the close box). Throws std::system_error
  // when it cannot be shown.
  DialogAnswer Query(const std::string& caption, const std::string& prompt, std::string& value) override;
};

}  // namespace ui
