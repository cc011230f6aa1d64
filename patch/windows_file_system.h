// The part of the Windows file system (windows_file_system.cpp) that its
// tests call directly. Windows only.
#pragma once

#include <windows.h>

namespace patch::windows_detail {

// Whether two answers of GetFileInformationByHandle describe the same file:
// the same volume serial number and the same file index, both halves of it.
// A file index is unique only within its volume, so a file with the same
// index on another volume is another file. Reads only its arguments.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);

}  // namespace patch::windows_detail
