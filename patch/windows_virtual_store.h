// Where Windows keeps the files that an old program writes into a protected
// folder. A 32-bit program without an execution level in its manifest (a game
// from 1999) runs with file virtualization: what it writes under Program
// Files, the Windows folder or ProgramData lands in
// <local application data>\VirtualStore\<the same path without its drive>,
// and its reads prefer that copy. This program is never virtualized itself,
// so it looks there on its own, to patch the save the game really loads.
// Windows only.
#pragma once

#include <string>
#include <vector>

namespace patch {

// The folders that the lookup works with.
struct VirtualizedFolders {
  // The folders Windows virtualizes (Program Files, Program Files (x86), the
  // Windows folder, ProgramData), as absolute paths with a drive letter.
  std::vector<std::wstring> protected_folders;
  // The user's local application data folder (its VirtualStore lies below).
  std::wstring local_app_data;
};

// The path of the VirtualStore copy of `full_path`, or an empty string when
// Windows would not redirect it. Reads only its arguments (no file system).
//
// `full_path` is redirected when it starts with a drive letter ("C:\...")
// and lies below one of `folders.protected_folders` (or is one of them).
// Paths are compared as Windows compares file names: case-insensitively,
// whole components only ("C:\Games\Program Files\G" and "C:\Program Files
// (x86)" are not below "C:\Program Files"); repeated and trailing separators,
// "/" for "\", and "." and ".." components count as Windows reads them.
// Left alone: network paths ("\\server\share\..."), long and device paths
// ("\\?\...", "\\.\..."), relative paths, another drive, and a protected
// folder that is empty, has no drive letter or is a drive's root. No
// candidate either when `folders.local_app_data` is empty.
//
// The candidate is local_app_data + "\VirtualStore\" + the path's components
// after the drive, joined by "\" (their spelling as in `full_path`).
std::wstring VirtualStoreCandidate(const std::wstring& full_path,
                                   const VirtualizedFolders& folders);

// The folders as this Windows names them: SHGetKnownFolderPath for
// FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_Windows,
// FOLDERID_ProgramData and FOLDERID_LocalAppData. A folder the system does
// not name is left out (local_app_data stays empty). Never throws but for
// lack of memory.
VirtualizedFolders SystemVirtualizedFolders();

// The file to open in place of `name` (a file name as given to the open,
// relative to the current folder or absolute): the full path of its
// VirtualStore copy when Windows would redirect `name` there and that copy
// exists and is no folder, else an empty string. The name's folder is taken
// with its long name (GetFullPathNameW, GetLongPathNameW), so that an 8.3
// spelling of "Program Files" counts as well. A failed system call means "no
// copy". Never throws but for lack of memory.
std::wstring VirtualStoreCopy(const std::wstring& name);

}  // namespace patch
