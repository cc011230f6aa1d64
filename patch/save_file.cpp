// X0.SAV byte by byte over a FileHandle. Every operation either completes or
// throws EInOutError; an operation on a closed save file throws 103 (file not
// open). The position is the handle's: nothing here keeps a copy that a
// failed transfer could leave stale.
#include "patch/save_file.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "patch/errors.h"
#include "patch/file_system.h"

namespace patch {

namespace {

void RequireOpen(const std::unique_ptr<FileHandle>& handle, const char* what) {
  if (handle == nullptr) {
    throw EInOutError(io_code::kFileNotOpen, std::string(what) + ": " + kSaveFileName + " is not open");
  }
}

std::string At(int64_t position) { return " at position " + std::to_string(position); }

}  // namespace

TSaveFile::TSaveFile() : TSaveFile(SystemFileSystem()) {}

TSaveFile::TSaveFile(FileSystem& files) : files_(&files) {}

// The handle closes the file quietly if it is still open.
TSaveFile::~TSaveFile() = default;

void TSaveFile::UseFileSystem(FileSystem& files) { files_ = &files; }

void TSaveFile::Open() {
  // Opening an open save file closes it first, as the run-time library's
  // reset does; a failing close ends the open with that failure.
  if (handle_ != nullptr) Close();
  handle_ = files_->OpenExisting(kSaveFileName);
}

int32_t TSaveFile::Size() {
  RequireOpen(handle_, "size");
  const int64_t size = handle_->Size();
  if (size > std::numeric_limits<int32_t>::max()) {
    throw EInOutError(io_code::kFileTooLarge,
                      std::string("size: ") + kSaveFileName + " has " + std::to_string(size) + " bytes");
  }
  return static_cast<int32_t>(size);
}

void TSaveFile::Seek(int32_t p) {
  RequireOpen(handle_, "position");
  if (p < 0) {
    throw EInOutError(io_code::kInvalidParameter, "position" + At(p));
  }
  handle_->Seek(p);
}

uint8_t TSaveFile::ReadByte() {
  RequireOpen(handle_, "read");
  uint8_t byte = 0;
  if (handle_->Read(&byte, 1) == 0) {
    throw EInOutError(io_code::kReadBeyondEnd, "read" + At(handle_->Position()));
  }
  return byte;
}

void TSaveFile::WriteByte(uint8_t b) {
  RequireOpen(handle_, "write");
  // Only bytes that exist now are overwritten: a save that another program
  // has shortened meanwhile is never lengthened again.
  const int64_t size = handle_->Size();
  const int64_t position = handle_->Position();
  if (position >= size) {
    throw EInOutError(io_code::kHandleEof, "write" + At(position) + " of a file of " + std::to_string(size) + " bytes");
  }
  if (handle_->Write(&b, 1) == 0) {
    throw EInOutError(io_code::kDiskFull, "write" + At(position) + " wrote nothing");
  }
}

void TSaveFile::WriteBlock(int32_t position, const uint8_t* bytes, size_t n) {
  RequireOpen(handle_, "write block");
  if (position < 0) {
    throw EInOutError(io_code::kInvalidParameter, "write block" + At(position));
  }
  // Only bytes that exist now are overwritten, as by WriteByte.
  const int64_t size = handle_->Size();
  if (int64_t{position} + static_cast<int64_t>(n) > size) {
    throw EInOutError(io_code::kHandleEof, "write of " + std::to_string(n) + " bytes" + At(position) +
                                               " of a file of " + std::to_string(size) + " bytes");
  }
  handle_->Seek(position);
  if (n == 0) return;
  const size_t written = handle_->Write(bytes, n);
  if (written < n) {
    throw EInOutError(io_code::kDiskFull,
                      "write of " + std::to_string(n) + " bytes" + At(position) + " wrote " + std::to_string(written));
  }
}

void TSaveFile::Flush() {
  RequireOpen(handle_, "flush");
  handle_->Flush();
}

bool TSaveFile::StillNamed() {
  RequireOpen(handle_, "identity check");
  return handle_->StillNamed();
}

void TSaveFile::Close() {
  RequireOpen(handle_, "close");
  // Released before the close is attempted, so that the save file is closed
  // afterwards whatever the close reports.
  std::unique_ptr<FileHandle> handle = std::move(handle_);
  handle->Close();
}

size_t TSaveFile::ReadBlock(int32_t position, uint8_t* buffer, size_t n) {
  RequireOpen(handle_, "read block");
  if (position < 0) {
    throw EInOutError(io_code::kInvalidParameter, "read block" + At(position));
  }
  handle_->Seek(position);
  // A handle returns short counts only at the end of the file.
  return n == 0 ? 0 : handle_->Read(buffer, n);
}

}  // namespace patch
