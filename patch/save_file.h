// The save file X0.SAV, byte by byte: the six operations of the patch state
// (open, size, position, read one byte, write one byte, close) plus a flush,
// a block read for fast scanning, a block write for the patch's copies and
// a check that the open file is still the one named X0.SAV. Each completes
// or throws EInOutError; none but that check returns a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "patch/file_system.h"

namespace patch {

inline constexpr const char* kSaveFileName = "X0.SAV";

class TSaveFile {
 public:
  // Uses the system's files unless told otherwise.
  TSaveFile();
  explicit TSaveFile(FileSystem& files);
  ~TSaveFile();
  TSaveFile(const TSaveFile&) = delete;
  TSaveFile& operator=(const TSaveFile&) = delete;

  // Where later opens go (tests inject failures here). Only while closed.
  void UseFileSystem(FileSystem& files);
  FileSystem& Files() const noexcept { return *files_; }

  bool IsOpen() const noexcept { return handle_ != nullptr; }

  // Opens X0.SAV in the current folder for reading and writing (on Windows
  // the user's VirtualStore copy of it where Windows keeps one for the
  // folder: FileSystem::OpenExisting); position 0. An open save file is
  // closed first. A failed open leaves the file closed.
  void Open();
  // Number of bytes; 223 (file too large) when it exceeds 2^31 - 1.
  int32_t Size();
  // Makes p the current position. At or beyond the end is no failure.
  void Seek(int32_t p);
  // The byte at the current position; advances by 1. 100 at or beyond the end.
  uint8_t ReadByte();
  // Overwrites the byte at the current position; advances by 1. 38 when the
  // position is at or beyond the end of the file, so that a save shortened
  // by another program is never lengthened; 101 when the file system took
  // no byte without reporting an error; a write the system refused fails
  // with the system's code (FileHandle::Write; a full disk: 112).
  void WriteByte(uint8_t b);
  // Overwrites the n bytes from `position` on with one write to the file;
  // the current position is then position + the count written. 38 when the
  // file does not hold all n bytes now (nothing is written), so that a save
  // shortened by another program is never lengthened. A write the system
  // refuses fails with the system's code (FileHandle::Write; a full disk:
  // 112); 101 when the write took fewer than n bytes, none included, while
  // the system reported no error. Bytes taken before either failure stay
  // written.
  void WriteBlock(int32_t position, const uint8_t* bytes, size_t n);
  // Forces the written bytes to stable storage.
  void Flush();
  // Whether X0.SAV in the current folder still leads to the file this save
  // holds open, followed as Open would follow it now (FileHandle::
  // StillNamed; on Windows to its VirtualStore copy where there is one):
  // false once another program has renamed another file over it or removed
  // the name, or, on Windows, the game has made or lost the VirtualStore
  // copy that X0.SAV leads to. Throws EInOutError when the name cannot be
  // looked up for another reason.
  bool StillNamed();
  // Closes the file; it is closed afterwards also when this throws.
  void Close();

  // Reads up to n bytes from `position` on into buffer, stopping only at the
  // end of the file; returns the count. The current position is then
  // position + count. For scanning in memory; never fails at the end.
  size_t ReadBlock(int32_t position, uint8_t* buffer, size_t n);

 private:
  FileSystem* files_;
  // The open file; it alone knows the current position.
  std::unique_ptr<FileHandle> handle_;
};

}  // namespace patch
