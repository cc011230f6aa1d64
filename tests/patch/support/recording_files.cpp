/*
 * Gives tests a save file they can observe: one kind of handle wraps another, counts requests and
 * logs writes and flushes, while the other kind works on bytes held in memory. A block write is
 * logged as one event per byte, in the text PatchEvents also builds, so expected and recorded
 * lists compare directly. Handles on the same memory file share its bytes, and a rename gives the
 * name a new buffer while open handles stay on the old one.
 */
#include "tests/patch/support/recording_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/save_file.h"
#include "patch/search.h"

namespace patch::testing {

std::string BoxEvent(const std::string& text) { return "box " + text; }
std::string FlushEvent() { return "flush"; }

namespace {

std::string WriteEvent(int64_t position, uint8_t byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", byte);
  return "write " + std::to_string(position) + " " + hex;
}

}  // namespace

std::vector<std::string> PatchEvents(int64_t q) {
  std::vector<std::string> events;
  events.reserve(4);
  // For q = 100 this gives events for positions 100 to 103, the same whether the patch went out as
  // one block or byte by byte.
  for (int64_t i = 0; i < 4; ++i) events.push_back(WriteEvent(q + i, PatchByte));
  return events;
}

namespace {

class RecordingHandle final : public FileHandle {
 public:
  RecordingHandle(std::unique_ptr<FileHandle> inner, EventLog& log, FileCalls& calls)
      : inner_(std::move(inner)), log_(log), calls_(calls) {}
  int64_t Size() override { return inner_->Size(); }
  void Seek(int64_t position) override {
    // Counted before forwarding, so a request that throws is counted too.
    ++calls_.seeks;
    inner_->Seek(position);
  }
  int64_t Position() override { return inner_->Position(); }
  size_t Read(uint8_t* buffer, size_t n) override {
    ++calls_.reads;
    return inner_->Read(buffer, n);
  }
  size_t Write(const uint8_t* buffer, size_t n) override {
    ++calls_.writes;
    // Asked before the write, which moves the position past the bytes it wrote.
    const int64_t at = inner_->Position();
    const size_t written = inner_->Write(buffer, n);
    // Only the bytes the inner handle accepted are logged; a short write of 1 out of 4 leaves one
    // event.
    for (size_t i = 0; i < written; ++i) log_.push_back(WriteEvent(at + static_cast<int64_t>(i), buffer[i]));
    return written;
  }
  void Flush() override {
    ++calls_.flushes;
    inner_->Flush();
    // Logged after the inner flush returns: one that throws raises the count but leaves no event.
    log_.push_back(FlushEvent());
  }
  bool StillNamed() override {
    ++calls_.name_checks;
    return inner_->StillNamed();
  }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<FileHandle> inner_;
  EventLog& log_;
  FileCalls& calls_;
};

class MemoryHandle final : public FileHandle {
 public:
  // `named` is what X0.SAV names, as the file system keeps it.
  MemoryHandle(std::shared_ptr<std::vector<uint8_t>> file, const std::shared_ptr<std::vector<uint8_t>>& named)
      : file_(std::move(file)), contents_(*file_), named_(named) {}
  int64_t Size() override { return static_cast<int64_t>(contents_.size()); }
  void Seek(int64_t position) override {
    if (position < 0) throw EInOutError(io_code::kInvalidParameter, "memory file: negative position");
    position_ = position;
  }
  int64_t Position() override { return position_; }
  size_t Read(uint8_t* buffer, size_t n) override {
    const auto size = static_cast<int64_t>(contents_.size());
    // Seek accepts positions past the end; this test keeps the subtraction below from going
    // negative.
    if (position_ >= size) return 0;
    const size_t count = std::min(n, static_cast<size_t>(size - position_));
    std::memcpy(buffer, contents_.data() + position_, count);
    position_ += static_cast<int64_t>(count);
    return count;
  }
  size_t Write(const uint8_t* buffer, size_t n) override {
    const size_t end = static_cast<size_t>(position_) + n;
    // A gap before the position is filled with zeros: 4 bytes at 12 in a 10-byte file make it 16
    // long, with 10 and 11 zero.
    if (end > contents_.size()) contents_.resize(end, 0);
    std::memcpy(contents_.data() + position_, buffer, n);
    position_ += static_cast<int64_t>(n);
    return n;
  }
  void Flush() override {}
  // Compares which buffer, not its contents: a rename to identical bytes still makes this false.
  bool StillNamed() override { return named_ == file_; }
  void Close() override {}

 private:
  std::shared_ptr<std::vector<uint8_t>> file_;
  std::vector<uint8_t>& contents_;
  // A reference, so that a later RenameOver shows here; the file system must therefore outlive the
  // handle.
  const std::shared_ptr<std::vector<uint8_t>>& named_;
  int64_t position_ = 0;
};

}  // namespace

std::unique_ptr<FileHandle> RecordingFileSystem::OpenExisting(const std::string& name) {
  return std::make_unique<RecordingHandle>(inner_.OpenExisting(name), log_, calls);
}

MemoryFileSystem::MemoryFileSystem(std::vector<uint8_t> initial)
    : named_(std::make_shared<std::vector<uint8_t>>(std::move(initial))) {}

std::unique_ptr<FileHandle> MemoryFileSystem::OpenExisting(const std::string& name) {
  if (name != kSaveFileName) throw EInOutError(io_code::kFileNotFound, "memory file: only X0.SAV exists");
  return std::make_unique<MemoryHandle>(named_, named_);
}

void MemoryFileSystem::RenameOver(std::vector<uint8_t> bytes) {
  // Keeps the replaced file, with whatever open handles still write to it, for Unlinked to copy.
  unlinked_.push_back(named_);
  named_ = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
}

std::vector<std::vector<uint8_t>> MemoryFileSystem::Unlinked() const {
  std::vector<std::vector<uint8_t>> files;
  files.reserve(unlinked_.size());
  for (const auto& file : unlinked_) files.push_back(*file);
  return files;
}

}  // namespace patch::testing
