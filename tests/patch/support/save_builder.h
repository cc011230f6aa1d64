// Builds save files for the search tests: a background of any size (one
// byte value, or pseudo-random bytes from a seed, optionally drawn from a
// small alphabet) with money copies, markers and decoys placed at chosen
// positions. Bytes that a placement would put outside the save are left
// out, so a copy can be placed with its marker running past the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace patch::testing {

class SaveBuilder {
 public:
  using Pattern = std::array<uint8_t, 4>;

  // `size` bytes, all `fill`.
  static SaveBuilder Constant(size_t size, uint8_t fill);
  // The same in `storage`, whose memory it reuses (Release() gives it back):
  // for callers that build many saves and would rather not allocate each.
  static SaveBuilder Constant(size_t size, uint8_t fill, std::vector<uint8_t>&& storage);
  // `size` pseudo-random bytes from `seed`, drawn from `alphabet` (every
  // byte value when empty). The same arguments always give the same bytes.
  static SaveBuilder Random(size_t size, uint32_t seed, std::vector<uint8_t> alphabet = {});
  // Pseudo-random bytes that never take one of the values in `avoid`.
  static SaveBuilder RandomAvoiding(size_t size, uint32_t seed, const std::vector<uint8_t>& avoid);

  // The money pattern that the placements below write.
  SaveBuilder& WithPattern(const Pattern& pattern);

  // The money record: the pattern at p and the InstMarker at p + 332.
  SaveBuilder& Record(int64_t p);
  // The money mirror: the pattern at p with the LeadMarker at p - 215
  // and/or the TailMarker at p + 14.
  SaveBuilder& Mirror(int64_t p, bool lead = true, bool tail = false);
  // The pattern alone, no marker.
  SaveBuilder& Decoy(int64_t p);
  // Any bytes at p.
  SaveBuilder& Put(int64_t p, const std::vector<uint8_t>& bytes);
  // Markers without a pattern.
  SaveBuilder& InstMarkerAt(int64_t p);
  SaveBuilder& LeadMarkerAt(int64_t p);
  SaveBuilder& TailMarkerAt(int64_t p);

  // One of the placements above, as the generated saves choose them by
  // number: a record, a mirror with its LeadMarker, its TailMarker or both,
  // the pattern alone, or one marker alone.
  enum class Placement {
    kRecord,
    kMirrorLead,
    kMirrorTail,
    kMirrorBoth,
    kDecoy,
    kInstMarker,
    kLeadMarker,
    kTailMarker
  };
  static constexpr int kPlacements = 8;
  SaveBuilder& Place(Placement what, int64_t p);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // The bytes, moved out; the builder is empty afterwards.
  std::vector<uint8_t> Release() { return std::move(bytes_); }
  size_t Size() const { return bytes_.size(); }

  // Writes the save to `path` (X0.SAV in the current folder by default),
  // replacing what is there. Throws std::runtime_error when it cannot.
  void Write(const std::string& path = "X0.SAV") const;

 private:
  explicit SaveBuilder(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<uint8_t> bytes_;
  Pattern pattern_{0x00, 0x00, 0x00, 0x00};
};

// The whole content of the file at `path`; throws std::runtime_error when
// it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& path = "X0.SAV");

// `bytes` with PatchByte written over the four bytes at each of `positions`.
std::vector<uint8_t> PatchedCopy(std::vector<uint8_t> bytes, const std::vector<int64_t>& positions);

}  // namespace patch::testing
