// Holds a file open the way another Windows program may hold a save: for
// reading and writing with share mode 0, so that no one else can open it.
//
//   holder.exe <path>
// Prints "held" (or "error <code>") on a line of its own once the file is
// open, keeps it open until its standard input ends or gives a line, then
// closes it and ends with 0 (1 when the open failed).
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: holder.exe <path>\n", stderr);
    return 2;
  }
  HANDLE file =
      CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("error %lu\n", GetLastError());
    std::fflush(stdout);
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char line[64];
  std::fgets(line, sizeof line, stdin);  // until a line or the end of input
  CloseHandle(file);
  return 0;
}
