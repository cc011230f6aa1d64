// The part of the POSIX file system (posix_file_system.cpp) that its tests
// call directly. POSIX only.
#pragma once

namespace patch::posix_detail {

// The save file's error code (errors.h) for the errno value `error`. `name`
// is the file name when the failure came from opening it, nullptr otherwise:
// with a name, a missing file is "path not found" when the name is empty or
// a folder on its path is missing (looked up with stat), else "file not
// found".
int IoCodeForErrno(int error, const char* name);

}  // namespace patch::posix_detail
