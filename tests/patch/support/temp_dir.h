// A fresh, empty temporary folder that is the current working folder while
// the object lives; afterwards the previous folder is current again and the
// temporary one is removed with everything in it. Portable (std::filesystem
// only), so the same tests build for POSIX and Windows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace patch::testing {

class TempDir {
 public:
  TempDir() : previous_(std::filesystem::current_path()) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path();
    std::random_device entropy;
    std::mt19937_64 random(entropy());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const fs::path candidate = base / ("xbtf-test-" + std::to_string(random() % 1000000000000));
      if (fs::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("no fresh folder in " + base.string());
    // Readable and searchable by everyone: some tests drop to another user.
    fs::permissions(path_,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::current_path(path_);
  }

  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    // Files and folders made read-only by a test must not stop the removal.
    // Symbolic links are skipped: their targets lie outside.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      const fs::file_status status = it->symlink_status(ignored);
      if (fs::is_regular_file(status) || fs::is_directory(status)) {
        fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ignored);
        if (fs::is_directory(status)) {
          fs::permissions(it->path(), fs::perms::owner_exec, fs::perm_options::add, ignored);
        }
      }
    }
    fs::remove_all(path_, ignored);
  }

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Writes `bytes` into a new or emptied file `name`.
  static void WriteFile(const std::filesystem::path& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + name.string());
  }

  // Every byte of file `name`.
  static std::vector<uint8_t> ReadFile(const std::filesystem::path& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Fixture: every test runs in its own fresh temporary folder.
class TempDirTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

}  // namespace patch::testing
