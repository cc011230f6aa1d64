// Fault injection over another FileSystem: see faulty_file_system.h.
#include "tests/patch/support/faulty_file_system.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "patch/file_system.h"

namespace patch::testing {

// The names go into LogText and the failure messages; note that a seek is called "position".
const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::kOpen:
      return "open";
    case FileOp::kSize:
      return "size";
    case FileOp::kSeek:
      return "position";
    case FileOp::kRead:
      return "read";
    case FileOp::kWrite:
      return "write";
    case FileOp::kFlush:
      return "flush";
    case FileOp::kClose:
      return "close";
    case FileOp::kIdentity:
      return "identity";
  }
  return "?";
}

// Shared by the file system and its handles.
struct FaultyFileSystem::State {
  std::vector<Fault> faults;
  // Counts run from construction or the last Reset and include the operations that were struck.
  std::array<int64_t, kFileOpKinds> counts{};
  int64_t total = 0;
  int64_t injected = 0;
  std::vector<FileOp> log;

  // Counts and records one operation of `kind`; returns the fault that
  // strikes it, if any.
  std::optional<Fault> Enter(FileOp kind) {
    const int64_t of_kind = ++counts[static_cast<size_t>(kind)];
    ++total;
    log.push_back(kind);
    // Faults are tried in the order they were injected and the first match wins, so one operation
    // suffers, and counts, at most one failure.
    for (const Fault& fault : faults) {
      if (fault.kind && *fault.kind != kind) continue;
      // A fault with a kind counts operations of that kind, one without counts them all. In the
      // sequence open, size, read, the read is number 1 among reads but number 3 overall.
      const int64_t number = fault.kind ? of_kind : total;
      if (number == fault.nth || (fault.from_then_on && number > fault.nth)) {
        ++injected;
        return fault;
      }
    }
    return std::nullopt;
  }

  // Call it right after Enter: the number in the message is the running total, which Enter has
  // just raised for this operation.
  [[noreturn]] void Throw(const Fault& fault, FileOp kind) const {
    throw EInOutError(
        fault.code, fault.system_error,
        std::string("injected failure of ") + FileOpName(kind) + " (operation " + std::to_string(total) + ")");
  }

  // For operations that can only fail by throwing; transfer_nothing is not looked at here.
  void Check(FileOp kind) {
    if (std::optional<Fault> fault = Enter(kind)) Throw(*fault, kind);
  }
};

namespace {

class FaultyHandle final : public FileHandle {
 public:
  FaultyHandle(std::shared_ptr<FaultyFileSystem::State> state, std::unique_ptr<FileHandle> inner)
      : state_(std::move(state)), inner_(std::move(inner)) {}

  int64_t Size() override {
    state_->Check(FileOp::kSize);
    return inner_->Size();
  }

  void Seek(int64_t position) override {
    state_->Check(FileOp::kSeek);
    inner_->Seek(position);
  }

  // Passed straight on: it is neither counted nor logged, and no fault can strike it.
  int64_t Position() override { return inner_->Position(); }

  size_t Read(uint8_t* buffer, size_t n) override {
    if (std::optional<Fault> fault = state_->Enter(FileOp::kRead)) {
      // Reports zero bytes without touching the inner file, yet the operation still counts as an
      // injected failure.
      if (fault->transfer_nothing) return 0;
      state_->Throw(*fault, FileOp::kRead);
    }
    return inner_->Read(buffer, n);
  }

  size_t Write(const uint8_t* buffer, size_t n) override {
    if (std::optional<Fault> fault = state_->Enter(FileOp::kWrite)) {
      if (fault->transfer_nothing) return 0;
      state_->Throw(*fault, FileOp::kWrite);
    }
    return inner_->Write(buffer, n);
  }

  void Flush() override {
    state_->Check(FileOp::kFlush);
    inner_->Flush();
  }

  bool StillNamed() override {
    state_->Check(FileOp::kIdentity);
    return inner_->StillNamed();
  }

  void Close() override {
    if (std::optional<Fault> fault = state_->Enter(FileOp::kClose)) {
      // A failed close still closes: the underlying file is closed first,
      // and its own failure gives way to the injected one.
      try {
        inner_->Close();
      } catch (const EInOutError&) {  // NOLINT(bugprone-empty-catch): gives way to the injected failure
      }
      state_->Throw(*fault, FileOp::kClose);
    }
    inner_->Close();
  }

 private:
  // Shared ownership keeps the counts and faults alive for a handle that outlasts its file system.
  std::shared_ptr<FaultyFileSystem::State> state_;
  std::unique_ptr<FileHandle> inner_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem() : FaultyFileSystem(SystemFileSystem()) {}

// Only a pointer to the inner file system is kept, so it must outlive this object.
FaultyFileSystem::FaultyFileSystem(FileSystem& inner) : inner_(&inner), state_(std::make_shared<State>()) {}

FaultyFileSystem::~FaultyFileSystem() = default;

// Returns the object itself so that several faults can be chained.
FaultyFileSystem& FaultyFileSystem::Inject(const Fault& fault) {
  state_->faults.push_back(fault);
  return *this;
}

FaultyFileSystem& FaultyFileSystem::FailNth(int64_t nth, int code, std::error_code system_error) {
  return Inject(Fault::Nth(nth).Code(code, system_error));
}

FaultyFileSystem& FaultyFileSystem::FailNthOf(FileOp kind, int64_t nth, int code, std::error_code system_error) {
  return Inject(Fault::Nth(nth).Of(kind).Code(code, system_error));
}

// Leaves the counts running, so a fault added later still counts from the start: after five
// operations, an nth of 2 can strike only if it holds from then on.
void FaultyFileSystem::ClearFaults() { state_->faults.clear(); }

// Clears the state in place, so handles already open go on with the fresh counts.
void FaultyFileSystem::Reset() {
  State& s = *state_;
  s.faults.clear();
  s.counts = {};
  s.total = 0;
  s.injected = 0;
  s.log.clear();
}

int64_t FaultyFileSystem::Operations() const { return state_->total; }

int64_t FaultyFileSystem::Operations(FileOp kind) const { return state_->counts[static_cast<size_t>(kind)]; }

int64_t FaultyFileSystem::FailuresInjected() const { return state_->injected; }

// Refers to the live log, which grows with further operations and is emptied by Reset.
const std::vector<FileOp>& FaultyFileSystem::Log() const { return state_->log; }

std::string FaultyFileSystem::LogText() const {
  std::string text;
  for (const FileOp op : state_->log) {
    if (!text.empty()) text += ' ';
    text += FileOpName(op);
  }
  return text;
}

std::unique_ptr<FileHandle> FaultyFileSystem::OpenExisting(const std::string& name) {
  // Checked first, so a struck open never reaches the inner file system. An open that fails there
  // by itself is counted and logged, but not as injected.
  state_->Check(FileOp::kOpen);
  return std::make_unique<FaultyHandle>(state_, inner_->OpenExisting(name));
}

}  // namespace patch::testing
