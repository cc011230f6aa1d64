// The look rules that both backends apply.
#include "framework/rules.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ui::rules {

// Holds the layout, font and caption rules as plain functions of their arguments, with no state
// and no toolkit types.
int CentredOrigin(int screen_extent, int outer_extent) {
  const int origin = (screen_extent - outer_extent) / 2;  // '/' truncates toward zero
  return origin < 0 ? 0 : origin;
}

int ClientExtentForOuter(int outer_extent, int frame_before, int frame_after, int needed) {
  // `needed` wins over the wanted size: outer 300 with 8 + 8 of frame leaves 284, but with 290
  // needed the result is 290 and the window ends up wider than asked.
  return std::max({outer_extent - frame_before - frame_after, needed, 0});
}

std::vector<std::string> FaceCandidates(const std::string& face, int dpi) {
  std::vector<std::string> faces;
  if (dpi > 96 && face == "MS Sans Serif") faces.emplace_back("Microsoft Sans Serif");
  faces.push_back(face);
  for (const char* stand_in : {"Microsoft Sans Serif", "Tahoma", "Arial", "Liberation Sans", "DejaVu Sans"})
    if (std::ranges::find(faces, stand_in) == faces.end()) faces.emplace_back(stand_in);
  return faces;
}

std::string DoubledAmpersands(const std::string& caption) {
  std::string text;
  text.reserve(caption.size());
  for (const char c : caption) {
    text += c;
    if (c == '&') text += '&';
  }
  return text;
}

}  // namespace ui::rules
