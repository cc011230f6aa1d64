// Files and dialogs for the search tests that write down what the cascade
// does, in order: each box, each byte written (with its position) and each
// flush go to one EventLog, so that a test can check the order of boxes and
// writes. MemoryFileSystem keeps X0.SAV in memory, which lets the byte-by-
// byte reference cascade run over hundreds of saves quickly; it behaves as a
// POSIX file does (reads stop at the end, a write beyond the end extends,
// a file renamed over X0.SAV leaves open handles on the old file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "patch/file_system.h"
#include "patch/patch_dialogs.h"

namespace patch::testing {

// "box <text>", "write <position> <byte in hex>", "flush".
using EventLog = std::vector<std::string>;

std::string BoxEvent(const std::string& text);
std::string FlushEvent();
// The four events of PatchByte written over q .. q + 3.
std::vector<std::string> PatchEvents(int64_t q);

// Counts of the requests that reached the file system.
struct FileCalls {
  size_t reads = 0;
  size_t writes = 0;
  size_t seeks = 0;
  size_t flushes = 0;
  size_t name_checks = 0;  // FileHandle::StillNamed
};

// Passes every request to `inner` and writes writes and flushes into `log`.
class RecordingFileSystem : public FileSystem {
 public:
  RecordingFileSystem(FileSystem& inner, EventLog& log) : inner_(inner), log_(log) {}
  std::unique_ptr<FileHandle> OpenExisting(const std::string& name) override;
  FileCalls calls;

 private:
  FileSystem& inner_;
  EventLog& log_;
};

// One name, X0.SAV, for a file held in memory. Opening any other name fails
// with "file not found" (2).
class MemoryFileSystem : public FileSystem {
 public:
  explicit MemoryFileSystem(std::vector<uint8_t> initial = {});
  // Opens the file X0.SAV names now.
  std::unique_ptr<FileHandle> OpenExisting(const std::string& name) override;
  // The bytes of the file X0.SAV names now.
  std::vector<uint8_t>& Contents() { return *named_; }
  // Another program's safe save: a new file holding `bytes` renamed over
  // X0.SAV. X0.SAV names the new file from then on; handles opened before
  // keep the old one, which no name names (their StillNamed is false).
  void RenameOver(std::vector<uint8_t> bytes);
  // The files renamed over, oldest first, with what was written to them
  // since.
  std::vector<std::vector<uint8_t>> Unlinked() const;

 private:
  std::shared_ptr<std::vector<uint8_t>> named_;
  std::vector<std::shared_ptr<std::vector<uint8_t>>> unlinked_;
};

// Shows nothing; writes each box into the log. Queries are cancelled.
class LoggingDialogs : public PatchDialogs {
 public:
  explicit LoggingDialogs(EventLog& log) : log_(log) {}
  void ShowInformation(const std::string& text) override { log_.push_back(BoxEvent(text)); }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }

 private:
  EventLog& log_;
};

}  // namespace patch::testing
