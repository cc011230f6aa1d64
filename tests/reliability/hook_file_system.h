// A FileSystem that runs a callback before it hands each operation on to
// another FileSystem: the reliability tests use it to take a snapshot of the
// patch state at every operation, and to change the save behind the
// program's back (shorten it) at a chosen operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "patch/file_system.h"
#include "tests/patch/support/faulty_file_system.h"
#include "tests/patch/support/forwarding_files.h"

namespace reliability {

using patch::testing::FileOp;

class HookFileSystem : public patch::FileSystem {
 public:
  // Runs before each operation of the file system and of its handles but
  // Position, with the operation's kind; may throw, which fails the
  // operation.
  using Hook = std::function<void(FileOp)>;

  HookFileSystem(patch::FileSystem& inner, Hook hook) : inner_(inner), hook_(std::move(hook)) {}

  std::unique_ptr<patch::FileHandle> OpenExisting(const std::string& name) override {
    hook_(FileOp::kOpen);
    return std::make_unique<Handle>(inner_.OpenExisting(name), hook_);
  }

 private:
  // Runs the hook, then ForwardingHandle hands the request on.
  class Handle : public patch::testing::ForwardingHandle {
   public:
    Handle(std::unique_ptr<patch::FileHandle> inner, Hook& hook) : ForwardingHandle(std::move(inner)), hook_(hook) {}
    int64_t Size() override {
      hook_(FileOp::kSize);
      return ForwardingHandle::Size();
    }
    void Seek(int64_t position) override {
      hook_(FileOp::kSeek);
      ForwardingHandle::Seek(position);
    }
    size_t Read(uint8_t* buffer, size_t n) override {
      hook_(FileOp::kRead);
      return ForwardingHandle::Read(buffer, n);
    }
    size_t Write(const uint8_t* buffer, size_t n) override {
      hook_(FileOp::kWrite);
      return ForwardingHandle::Write(buffer, n);
    }
    void Flush() override {
      hook_(FileOp::kFlush);
      ForwardingHandle::Flush();
    }
    bool StillNamed() override {
      hook_(FileOp::kIdentity);
      return ForwardingHandle::StillNamed();
    }
    // The inner handle is closed whatever the hook does.
    void Close() override {
      try {
        hook_(FileOp::kClose);
      } catch (...) {
        ForwardingHandle::Close();
        throw;
      }
      ForwardingHandle::Close();
    }

   private:
    Hook& hook_;
  };

  patch::FileSystem& inner_;
  Hook hook_;
};

}  // namespace reliability
