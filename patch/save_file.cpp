// X0.SAV byte by byte over a FileHandle. Every operation either completes or
// throws EInOutError; an operation on a closed save file throws code 103.
#include "patch/save_file.h"

#include <limits>
#include <string>
#include <utility>

#include "patch/errors.h"

namespace patch {

namespace {

constexpr int kFileNotOpen = 103;

void RequireOpen(const std::unique_ptr<FileHandle>& handle, const char* what) {
  if (handle == nullptr) {
    throw EInOutError(kFileNotOpen, 0, std::string(what) + ": " + kSaveFileName + " is not open");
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
  std::unique_ptr<FileHandle> handle = files_->OpenExisting(kSaveFileName);
  position_ = 0;  // a fresh handle stands at position 0
  handle_ = std::move(handle);
}

int32_t TSaveFile::Size() {
  RequireOpen(handle_, "size");
  const int64_t size = handle_->Size();
  if (size > std::numeric_limits<int32_t>::max()) {
    throw EInOutError(io_code::kFileTooLarge, 0,
                      std::string("size: ") + kSaveFileName + " has " + std::to_string(size) +
                          " bytes");
  }
  return static_cast<int32_t>(size);
}

void TSaveFile::Seek(int32_t p) {
  RequireOpen(handle_, "position");
  if (p < 0) {
    throw EInOutError(io_code::kInvalidParameter, 0, "position" + At(p));
  }
  handle_->Seek(p);
  position_ = p;
}

uint8_t TSaveFile::ReadByte() {
  RequireOpen(handle_, "read");
  uint8_t byte = 0;
  if (handle_->Read(&byte, 1) == 0) {
    throw EInOutError(io_code::kReadBeyondEnd, 0, "read" + At(position_));
  }
  ++position_;
  return byte;
}

void TSaveFile::WriteByte(uint8_t b) {
  RequireOpen(handle_, "write");
  // Only bytes that exist now are overwritten: a save that another program
  // has shortened meanwhile is never lengthened again.
  const int64_t size = handle_->Size();
  if (position_ >= size) {
    throw EInOutError(io_code::kHandleEof, 0,
                      "write" + At(position_) + " of a file of " + std::to_string(size) + " bytes");
  }
  if (handle_->Write(&b, 1) == 0) {
    throw EInOutError(io_code::kDiskFull, 0, "write" + At(position_) + " wrote nothing");
  }
  ++position_;
}

void TSaveFile::Flush() {
  RequireOpen(handle_, "flush");
  handle_->Flush();
}

void TSaveFile::Close() {
  RequireOpen(handle_, "close");
  // Released before the close is attempted, so that the save file is closed
  // afterwards whatever the close reports.
  std::unique_ptr<FileHandle> handle = std::move(handle_);
  position_ = 0;
  handle->Close();
}

size_t TSaveFile::ReadBlock(int32_t position, uint8_t* buffer, size_t n) {
  RequireOpen(handle_, "read block");
  if (position < 0) {
    throw EInOutError(io_code::kInvalidParameter, 0, "read block" + At(position));
  }
  handle_->Seek(position);
  position_ = position;
  // A handle returns short counts only at the end of the file.
  const size_t count = n == 0 ? 0 : handle_->Read(buffer, n);
  position_ += static_cast<int64_t>(count);
  return count;
}

}  // namespace patch
