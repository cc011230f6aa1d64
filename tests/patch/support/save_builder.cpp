/*
 * Builds a save image in memory and compares or stores it as a file. A static factory fills the
 * background, then the chained placement calls overwrite parts of it. They all end in Put, which
 * clips at both ends, so the size never changes after the factory. Placements run in call order
 * and a later one wins where two overlap; WithPattern has to come before the copies that should
 * carry its pattern.
 */
#include "tests/patch/support/save_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ios>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "patch/search.h"

namespace patch::testing {

SaveBuilder SaveBuilder::Constant(size_t size, uint8_t fill) { return SaveBuilder(std::vector<uint8_t>(size, fill)); }

SaveBuilder SaveBuilder::Constant(size_t size, uint8_t fill, std::vector<uint8_t>&& storage) {
  // The parameter is a reference, so this fills the caller's own vector, reusing its capacity when
  // that is large enough; the move below then takes it.
  storage.assign(size, fill);
  return SaveBuilder(std::move(storage));
}

SaveBuilder SaveBuilder::Random(size_t size, uint32_t seed, std::vector<uint8_t> alphabet) {
  if (alphabet.empty()) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int b = 0; b < 256; ++b) alphabet.push_back(static_cast<uint8_t>(b));
  }
  // mt19937 is fully specified by the standard, so a seed gives the same
  // save on every system; the modulo keeps that true (a distribution would
  // not).
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = alphabet[random() % alphabet.size()];
  return SaveBuilder(std::move(bytes));
}

SaveBuilder SaveBuilder::RandomAvoiding(size_t size, uint32_t seed, const std::vector<uint8_t>& avoid) {
  std::vector<uint8_t> alphabet;
  for (int b = 0; b < 256; ++b) {
    if (std::ranges::find(avoid, b) == avoid.end()) alphabet.push_back(static_cast<uint8_t>(b));
  }
  // Random takes an empty alphabet to mean every byte value, the opposite of what was asked here.
  if (alphabet.empty()) throw std::invalid_argument("RandomAvoiding: every byte value avoided");
  return Random(size, seed, std::move(alphabet));
}

SaveBuilder& SaveBuilder::WithPattern(const Pattern& pattern) {
  pattern_ = pattern;
  return *this;
}

SaveBuilder& SaveBuilder::Put(int64_t p, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int64_t at = p + static_cast<int64_t>(i);
    // Each byte is tested alone, so a run may straddle an edge: four bytes at p = -2 leave only
    // the last two, at 0 and 1. The sign test comes first because the index is cast to size_t.
    if (at >= 0 && std::cmp_less(at, bytes_.size())) bytes_[static_cast<size_t>(at)] = bytes[i];
  }
  return *this;
}

SaveBuilder& SaveBuilder::Decoy(int64_t p) { return Put(p, {pattern_.begin(), pattern_.end()}); }

SaveBuilder& SaveBuilder::InstMarkerAt(int64_t p) { return Put(p, {std::begin(kInstMarker), std::end(kInstMarker)}); }
SaveBuilder& SaveBuilder::LeadMarkerAt(int64_t p) { return Put(p, {std::begin(kLeadMarker), std::end(kLeadMarker)}); }
SaveBuilder& SaveBuilder::TailMarkerAt(int64_t p) { return Put(p, {std::begin(kTailMarker), std::end(kTailMarker)}); }

SaveBuilder& SaveBuilder::Record(int64_t p) {
  Decoy(p);
  return InstMarkerAt(p + kInstMarkerOffset);
}

SaveBuilder& SaveBuilder::Mirror(int64_t p, bool lead, bool tail) {
  Decoy(p);
  // Near the start the marker position goes negative, as with p = 100 and 100 - 215 = -115; Put
  // drops what falls before 0.
  if (lead) LeadMarkerAt(p + kLeadMarkerOffset);
  if (tail) TailMarkerAt(p + kTailMarkerOffset);
  return *this;
}

SaveBuilder& SaveBuilder::Place(Placement what, int64_t p) {
  switch (what) {
    case Placement::kRecord:
      return Record(p);
    case Placement::kMirrorLead:
      return Mirror(p, true, false);
    case Placement::kMirrorTail:
      return Mirror(p, false, true);
    case Placement::kMirrorBoth:
      return Mirror(p, true, true);
    case Placement::kDecoy:
      return Decoy(p);
    case Placement::kInstMarker:
      return InstMarkerAt(p);
    case Placement::kLeadMarker:
      return LeadMarkerAt(p);
    case Placement::kTailMarker:
      return TailMarkerAt(p);
  }
  // Reached only by a number cast to Placement that matches no enumerator; the save stays as it
  // was.
  return *this;
}

void SaveBuilder::Write(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  out.close();
  // Tested after close, which flushes the buffer, so a failed open, write or flush all end here.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> PatchedCopy(std::vector<uint8_t> bytes, const std::vector<int64_t>& positions) {
  for (const int64_t q : positions) {
    // Unlike Put, at() throws std::out_of_range for a position outside the save; a negative one
    // becomes a huge size_t and throws too.
    for (int64_t i = q; i < q + 4; ++i) bytes.at(static_cast<size_t>(i)) = PatchByte;
  }
  return bytes;
}

}  // namespace patch::testing
