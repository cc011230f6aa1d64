// Runs the search cascade (the block-reading one or the byte-by-byte
// reference) over a save held in memory or in X0.SAV of the current folder,
// and returns everything a run leaves behind: the boxes, writes and flushes
// in order, HitCount, the failure code, the save's bytes and the number of
// requests that reached the file system.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/patch/support/recording_files.h"

namespace patch::testing {

enum class Cascade { kFast, kLiteral };
enum class Stage { k1 = 1, k2 = 2, k3 = 3 };

struct CascadeRun {
  EventLog events;
  int32_t hit_count = -1;
  std::optional<int> error;  // EInOutError code, when the run failed
  std::vector<uint8_t> bytes;
  FileCalls calls;
};

struct CascadeInput {
  std::array<uint8_t, 4> pattern{};
  // SaveFileSize as the patch run took it; the save's own size when empty.
  // A larger value is a save that another program shortened since.
  std::optional<int64_t> save_file_size = std::nullopt;
  Stage stage = Stage::k1;
};

// Over X0.SAV as `files` opens it; `bytes` stays empty.
CascadeRun RunOver(Cascade cascade, FileSystem& files, const CascadeInput& input);
// Over a copy of `save` held in memory.
CascadeRun RunInMemory(Cascade cascade, const std::vector<uint8_t>& save, const CascadeInput& input);
// Over X0.SAV in the current folder, through the system's files; the file
// is left as the run left it.
CascadeRun RunOnDisk(Cascade cascade, const CascadeInput& input);

}  // namespace patch::testing
