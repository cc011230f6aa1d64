// Where Windows keeps the files that an old program writes into a protected
// folder. A 32-bit program without an execution level in its manifest (a game
// from 1999) runs with file virtualization: what it writes under Program
// Files, the Windows folder or ProgramData lands in
// <local application data>\VirtualStore\<the same path without its drive>,
// and its reads prefer that copy. This program is never virtualized itself,
// so it looks there on its own, to patch the save the game really loads.
// Windows only.
#pragma once

#include <windows.h>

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
// Windows would not redirect it. Reads only its arguments (no file system;
// CompareStringOrdinal looked up, see below).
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
// Names are compared with CompareStringOrdinal; where the system has none
// (Windows XP, which virtualizes nothing) there is no candidate.
std::wstring VirtualStoreCandidate(const std::wstring& full_path, const VirtualizedFolders& folders);

// What Windows answered when asked for the folders it virtualizes. The
// lookup decides from these alone (VirtualizedFoldersFrom), so that a test
// can stand in the answers of another Windows or of a 32-bit process.
struct SystemAnswers {
  // SHGetKnownFolderPath (shell32) and CompareStringOrdinal (kernel32) were
  // found: Windows Vista or later. Windows XP has neither, and virtualizes
  // no file.
  bool vista_lookups = false;
  // The process is a 32-bit one on 64-bit Windows (IsWow64Process; never
  // for a 64-bit process).
  bool wow64 = false;
  // The known folders as SHGetKnownFolderPath names them; empty where it
  // names none. For a 32-bit process on 64-bit Windows, FOLDERID_ProgramFiles
  // is "Program Files (x86)" too.
  std::wstring program_files;      // FOLDERID_ProgramFiles
  std::wstring program_files_x86;  // FOLDERID_ProgramFilesX86
  std::wstring windows;            // FOLDERID_Windows
  std::wstring program_data;       // FOLDERID_ProgramData
  std::wstring local_app_data;     // FOLDERID_LocalAppData
  // The 64-bit Program Files folder as the 64-bit view of the registry
  // (HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion) names it: asked only
  // by a 32-bit process on 64-bit Windows, to which Windows names it no
  // other way; empty otherwise. ProgramW6432Dir is the value meant for
  // 32-bit processes (64-bit Windows 7 and later have it; Wine's prefixes
  // lack it); ProgramFilesDir in that view names the same folder.
  std::wstring program_files_64;      // ProgramW6432Dir
  std::wstring program_files_dir_64;  // ProgramFilesDir
};

// The folders that the lookup works with, from `answers` alone:
// - without the Vista look-ups (Windows XP): none, and no local application
//   data, so no path has a VirtualStore copy;
// - else the named ones of Program Files, Program Files (x86), the Windows
//   folder and ProgramData, in that order, then, for a 32-bit process on
//   64-bit Windows, the 64-bit Program Files folder when the registry named
//   it: ProgramW6432Dir, or ProgramFilesDir where ProgramW6432Dir is empty;
//   and the local application data folder.
VirtualizedFolders VirtualizedFoldersFrom(const SystemAnswers& answers);

// Asks this Windows: looks SHGetKnownFolderPath (in shell32.dll, loaded from
// the system folder) and CompareStringOrdinal up at run time; only when both
// exist asks SHGetKnownFolderPath for the five folders, IsWow64Process, and,
// in a WOW64 process, the registry's 64-bit view for ProgramW6432Dir and
// ProgramFilesDir (RegistryString). A failed call leaves its answer empty
// (false). Never throws but for lack of memory.
SystemAnswers AskWindows();

// The folders as this Windows names them: VirtualizedFoldersFrom(AskWindows()).
VirtualizedFolders SystemVirtualizedFolders();

// The string value `value` of the registry key `subkey` under `root`, opened
// with KEY_QUERY_VALUE | `view` (KEY_WOW64_64KEY for the 64-bit view, which
// 32-bit Windows ignores): RegOpenKeyExW and RegQueryValueExW, functions
// Windows XP has. REG_SZ as it is; REG_EXPAND_SZ with its environment
// variables expanded (ExpandEnvironmentStringsW). The data ends at its first
// NUL or, when it holds none, at its end (an odd last byte dropped). Empty
// when the key or value is missing, has another type, is empty, or a call
// fails. Never throws but for lack of memory.
std::wstring RegistryString(HKEY root, const wchar_t* subkey, const wchar_t* value, REGSAM view);

// For tests: while `missing` is true, SHGetKnownFolderPath and
// CompareStringOrdinal count as missing, as on Windows XP (AskWindows
// answers no Vista look-ups, VirtualStoreCandidate finds no candidate).
void PretendVistaLookupsMissing(bool missing) noexcept;

// The file to open in place of `name` (a file name as given to the open,
// relative to the current folder or absolute): the full path of its
// VirtualStore copy when Windows would redirect `name` there and that copy
// exists and is no folder, else an empty string; empty at once where the
// system has no Vista look-ups (Windows XP). The name's folder is taken
// with its long name (GetFullPathNameW, GetLongPathNameW), so that an 8.3
// spelling of "Program Files" counts as well. A failed system call means "no
// copy". Never throws but for lack of memory.
std::wstring VirtualStoreCopy(const std::wstring& name);

}  // namespace patch
