// Test file handles that change one request of a real or in-memory file:
// ForwardingHandle passes every request on to the handle it wraps, and a
// test's handle overrides only the request it changes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "patch/file_system.h"

namespace patch::testing {

class ForwardingHandle : public FileHandle {
 public:
  explicit ForwardingHandle(std::unique_ptr<FileHandle> inner) : inner_(std::move(inner)) {}
  int64_t Size() override { return inner_->Size(); }
  void Seek(int64_t position) override { inner_->Seek(position); }
  int64_t Position() override { return inner_->Position(); }
  size_t Read(uint8_t* buffer, size_t n) override { return inner_->Read(buffer, n); }
  size_t Write(const uint8_t* buffer, size_t n) override { return inner_->Write(buffer, n); }
  void Flush() override { inner_->Flush(); }
  bool StillNamed() override { return inner_->StillNamed(); }
  void Close() override { inner_->Close(); }

 protected:
  FileHandle& Inner() { return *inner_; }

 private:
  std::unique_ptr<FileHandle> inner_;
};

// Files whose every write request takes at most one byte, as a file system
// may (a short write), over the files `inner` opens.
class OneByteWriteFiles : public FileSystem {
 public:
  explicit OneByteWriteFiles(FileSystem& inner) : inner_(inner) {}
  std::unique_ptr<FileHandle> OpenExisting(const std::string& name) override {
    return std::make_unique<Handle>(inner_.OpenExisting(name));
  }

 private:
  class Handle : public ForwardingHandle {
   public:
    using ForwardingHandle::ForwardingHandle;
    size_t Write(const uint8_t* buffer, size_t n) override { return Inner().Write(buffer, std::min<size_t>(n, 1)); }
  };
  FileSystem& inner_;
};

}  // namespace patch::testing
