// The rules of the program's look that a backend applies inside its own
// code, free of any toolkit, so that both backends follow one text of them
// (and the tests check it without a window).
#pragma once

#include <string>
#include <vector>

namespace ui::rules {

// The origin of an outer extent centred in a screen extent: the half of the
// difference truncated toward zero, raised to 0 when negative.
int CentredOrigin(int screen_extent, int outer_extent);

// The client extent for a wanted outer extent: the outer extent less the
// frame's two sides, but never less than `needed` (what the controls
// occupy) and never negative.
int ClientExtentForOuter(int outer_extent, int frame_before, int frame_after, int needed);

// The faces to try, in order, for `face`: the face itself, then the
// stand-ins of the same kind of design (a plain sans-serif face), so that a
// system without the face still shows a similar one. At more than 96 dpi,
// "MS Sans Serif", a bitmap face with a few fixed sizes on Windows, is first
// asked for as "Microsoft Sans Serif", its scalable form, so that its text
// keeps growing with the layout.
std::vector<std::string> FaceCandidates(const std::string& face, int dpi);

// The "&" rule: a caption is shown as typed, without an accelerator. For a
// window system that reads "&x" as an accelerator mark (Win32's prefix rule,
// Qt's mnemonics), every "&" is doubled.
std::string DoubledAmpersands(const std::string& caption);

}  // namespace ui::rules
