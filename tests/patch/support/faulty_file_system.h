// A FileSystem for tests: hands every operation to another FileSystem (the
// system's own unless told otherwise), counts and records the operations of
// all the handles it made, and fails the ones it is told to fail.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "patch/errors.h"
#include "patch/file_system.h"

namespace patch::testing {

// The kinds of operation that are counted. Asking a handle for its position
// is no operation: it is neither counted nor failed.
// kIdentity is the check whether the name still names the open file
// (FileHandle::StillNamed).
enum class FileOp { kOpen, kSize, kSeek, kRead, kWrite, kFlush, kClose, kIdentity };
inline constexpr int kFileOpKinds = 8;

// "open", "size", "position", "read", "write", "flush", "close", "identity".
const char* FileOpName(FileOp op);

// One failure to inject. It strikes the operation whose number is `nth`,
// counted from 1 over all kinds, or over the operations of `kind` alone when
// `kind` is set; numbers run from the making (or last Reset) of the file
// system. With `from_then_on` every later matching operation fails as well.
struct Fault {
  int64_t nth = 1;
  std::optional<FileOp> kind;
  int code = io_code::kGeneralFailure;  // of the EInOutError thrown
  std::error_code system_error;         // its code(); {code, io_category()} when empty
  bool from_then_on = false;
  // A read or write that is struck returns a count of 0 without touching
  // the file instead of throwing; other kinds throw as usual.
  bool transfer_nothing = false;

  // Fault::Nth(3).Of(FileOp::kWrite).Code(101).FromThenOn()
  static Fault Nth(int64_t n) {
    Fault fault;
    fault.nth = n;
    return fault;
  }
  Fault& Of(FileOp k) {
    kind = k;
    return *this;
  }
  Fault& Code(int c, std::error_code error = {}) {
    code = c;
    system_error = error;
    return *this;
  }
  Fault& FromThenOn() {
    from_then_on = true;
    return *this;
  }
  Fault& TransferNothing() {
    transfer_nothing = true;
    return *this;
  }
};

class FaultyFileSystem : public FileSystem {
 public:
  FaultyFileSystem();  // over SystemFileSystem()
  // Over `inner`, which must outlive the handles. To wrap another
  // FaultyFileSystem, pass it as a FileSystem& (it cannot be copied).
  explicit FaultyFileSystem(FileSystem& inner);
  ~FaultyFileSystem() override;
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  FaultyFileSystem& Inject(const Fault& fault);
  // Fails operation number nth (over all kinds) once.
  FaultyFileSystem& FailNth(int64_t nth, int code, std::error_code system_error = {});
  // Fails the nth operation of `kind` once.
  FaultyFileSystem& FailNthOf(FileOp kind, int64_t nth, int code, std::error_code system_error = {});

  // Forgets the faults; counts and record stay.
  void ClearFaults();
  // Forgets faults, counts and record: numbering starts again at 1.
  void Reset();

  // Operations so far, over all kinds and of one kind. Struck operations
  // count as well.
  int64_t Operations() const;
  int64_t Operations(FileOp kind) const;
  // How many operations were struck by a fault.
  int64_t FailuresInjected() const;
  // Every operation in the order they came, struck ones included.
  const std::vector<FileOp>& Log() const;
  // The record as text, "open position size read close", for messages.
  std::string LogText() const;

  // Handles keep working (and counting) after the file system is gone.
  std::unique_ptr<FileHandle> OpenExisting(const std::string& name) override;

  struct State;

 private:
  FileSystem* inner_;
  std::shared_ptr<State> state_;
};

}  // namespace patch::testing
