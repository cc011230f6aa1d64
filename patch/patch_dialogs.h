// How the money patch reaches the player: its information boxes and the
// money query. The window supplies the real dialogs; tests script them.
#pragma once

#include <string>

namespace patch {

class PatchDialogs {
 public:
  virtual ~PatchDialogs() = default;
  // A modal information box ("Information", one OK); returns when closed.
  virtual void ShowInformation(const std::string& text) = 0;
  // The modal text query: the field starts with `value`. Closed with OK it
  // stores the field's text in `value` and returns true; closed any other
  // way it leaves `value` alone and returns false. Texts are UTF-8.
  //
  // A box or the query that ends without the player's answer (the program
  // is asked to quit, the session ends) returns neither: the window's
  // dialogs throw an exception that the patch code, which catches nothing,
  // lets pass, so the run stops there and writes nothing more.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
};

}  // namespace patch
