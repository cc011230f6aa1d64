// Benchmarks of the money patch's search cascade on saves on disk:
//
//   Stage1/...    a save whose money stage 1 finds (two 40,001- and
//                 263,001-position windows scanned, both copies written);
//   AllStages/... a save on which all three stages run to their ends: no
//                 marker anywhere, one plain candidate near the end (so
//                 stage 3 gives up only after its whole range), and about
//                 one first-byte match in 255 bytes;
//   Stage3/...    the same with a second plain candidate near the start:
//                 stage 3 patches, after reading both copies once more.
//
// Each runs three ways on the same save in the same run: the block-reading
// cascade (Fast), the byte-by-byte reference (Literal, one request per byte)
// and a lower bound (MemchrBound: memchr passes for the pattern's first byte
// over the bytes that the byte-by-byte cascade examines, already in memory;
// MemchrOnePass: a single pass over the whole save). AllStages also has
// ReadBound: the same bytes read from X0.SAV in blocks as the block-reading
// cascade reads them (TSaveFile::ReadBlock, kScanBlockPositions per read,
// opened and closed as in a patch run), and not looked at: what getting
// them into memory costs, which MemchrBound leaves out. Fast reports the
// ratios as the counters "x_faster_than_literal", "x_memchr_bound",
// "x_one_memchr_pass" and "x_read_bound".
//
// The saves are written to $XBTF_BENCH_DIR, or to a new folder in /dev/shm
// (or the system's temporary folder); a successful patch also flushes the
// save. The money amount searched for is 16843009.00 (pattern 64 64 64 64),
// the amount a patched save holds: the patch then writes the bytes it found
// and every iteration sees the same save.
//
//   xbtf_bench --peak-memory=<MiB>
// instead measures the peak memory (resident set high-water mark, Linux)
// that the block-reading cascade adds when it runs all three stages over a
// save of that size.
#include <time.h>  // NOLINT(modernize-deprecated-headers): POSIX declares clock_gettime here, not <ctime>

#include <benchmark/benchmark.h>

#ifdef __linux__
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "patch/patch_dialogs.h"
#include "patch/save_file.h"
#include "patch/search.h"
#include "patch/state.h"
#include "tests/patch/support/literal_cascade.h"

namespace {

namespace fs = std::filesystem;
using Pattern = std::array<uint8_t, 4>;

constexpr Pattern kPatched = {patch::PatchByte, patch::PatchByte, patch::PatchByte, patch::PatchByte};
constexpr int64_t kMiB = int64_t{1024} * 1024;

class IgnoringDialogs : public patch::PatchDialogs {
 public:
  void ShowInformation(const std::string&) override {}
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
};

// The bytes of a save: pseudo-random, with every run of the pattern's byte
// cut short after three, so that only the placed copies are candidates while
// first-byte and partial matches are as frequent as in random data.
class Background {
 public:
  explicit Background(uint32_t seed) : random_(seed) {}
  void Fill(std::vector<uint8_t>& bytes) {
    for (auto& b : bytes) {
      uint8_t v = static_cast<uint8_t>(random_());
      if (v == kPatched[0] && run_ == 3) v = static_cast<uint8_t>(kPatched[0] + 1);
      run_ = v == kPatched[0] ? run_ + 1 : 0;
      b = v;
    }
  }

 private:
  std::mt19937 random_;
  int run_ = 0;
};

void Put(std::vector<uint8_t>& bytes, int64_t at, const uint8_t* what, size_t n) {
  for (size_t i = 0; i < n; ++i) bytes.at(static_cast<size_t>(at) + i) = what[i];
}

enum class Kind { kStage1, kAllStages, kStage3 };

// Writes the save in blocks of 1 MiB, so that writing a large one takes
// little memory.
void WriteSave(const fs::path& path, int64_t size, Kind kind) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> block;
  Background background(2024);
  for (int64_t offset = 0; offset < size; offset += kMiB) {
    block.resize(static_cast<size_t>(std::min(kMiB, size - offset)));
    background.Fill(block);
    auto place = [&](int64_t at, const uint8_t* what, size_t n) {
      if (at >= offset && at + static_cast<int64_t>(n) <= offset + static_cast<int64_t>(block.size())) {
        Put(block, at - offset, what, n);
      }
    };
    // The pattern between two bytes that are no part of it: no run of five.
    static constexpr uint8_t kCopy[6] = {0, patch::PatchByte, patch::PatchByte, patch::PatchByte, patch::PatchByte, 0};
    if (kind == Kind::kStage1) {
      place(60000 - 1, kCopy, 6);
      place(60000 + patch::kInstMarkerOffset, patch::kInstMarker, 4);
      place(700000 - 1, kCopy, 6);
      place(700000 + patch::kLeadMarkerOffset, patch::kLeadMarker, 3);
    } else {
      place(size - 600 - 1, kCopy, 6);                       // the one plain candidate
      if (kind == Kind::kStage3) place(1000 - 1, kCopy, 6);  // and a second one
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    std::exit(1);
  }
}

fs::path BenchFolder() {
  static const fs::path folder = [] {
    if (const char* dir = std::getenv("XBTF_BENCH_DIR")) return fs::path(dir);
#ifdef __linux__
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
#else
    const fs::path base = fs::temp_directory_path();
#endif
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path name = base / ("xbtf-bench-" + std::to_string(entropy()));
      std::error_code error;
      if (fs::create_directory(name, error)) return name;
    }
    std::fprintf(stderr, "cannot make a folder in %s\n", base.string().c_str());
    std::exit(1);
  }();
  return folder;
}

// Removes the folder of the saves unless it was given. It holds the current
// folder, which Windows does not let go: step out of it first.
void RemoveBenchFolder() {
  if (std::getenv("XBTF_BENCH_DIR")) return;
  fs::current_path(BenchFolder().parent_path());
  fs::remove_all(BenchFolder());
}

// "stage1/<size>", "all/<size>" or "stage3/<size>".
std::string Key(Kind kind, int64_t size) {
  const char* name = kind == Kind::kStage1 ? "stage1/" : kind == Kind::kAllStages ? "all/" : "stage3/";
  return name + std::to_string(size);
}

// The save of this kind and size, written once, as the current folder's
// X0.SAV (the cascade opens X0.SAV in the current folder).
void UseSave(Kind kind, int64_t size) {
  std::string name = Key(kind, size);
  name[name.find('/')] = '-';
  const fs::path folder = BenchFolder() / name;
  if (!fs::exists(folder / patch::kSaveFileName)) {
    fs::create_directories(folder);
    WriteSave(folder / patch::kSaveFileName, size, kind);
  }
  fs::current_path(folder);
}

std::vector<uint8_t> ReadSave() {
  std::ifstream in(patch::kSaveFileName, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Cascade = void (*)(patch::PatchState&, patch::PatchDialogs&);

// One money patch as a patch run does it: open, size, cascade, close.
int32_t PatchOnce(Cascade cascade) {
  patch::PatchState state;
  IgnoringDialogs dialogs;
  state.SaveFile.Open();
  state.SaveFile.Seek(0);
  state.SaveFileSize = state.SaveFile.Size();
  state.MoneyPattern = kPatched;
  cascade(state, dialogs);
  state.SaveFile.Close();
  return state.HitCount;
}

// CPU seconds per iteration of the last run of each benchmark, for the
// ratios.
std::map<std::string, double>& Timings() {
  static std::map<std::string, double> timings;
  return timings;
}

// The process's CPU time (user and system) in seconds. The ratios use it
// rather than the wall clock, so that other work on the machine does not
// skew them; with the saves in memory (/dev/shm) the cascade never waits
// for a disk.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

template <class Body>
void TimeLoop(benchmark::State& state, const std::string& key, Body body) {
  const double start = CpuSeconds();
  for (auto _ : state) body();
  Timings()[key] = (CpuSeconds() - start) / static_cast<double>(state.iterations());
}

// The byte ranges a byte-by-byte cascade examines on this save.
std::vector<std::pair<int64_t, int64_t>> ScannedRanges(Kind kind, int64_t size) {
  std::vector<std::pair<int64_t, int64_t>> ranges = {{patch::kRecordWindowFirst, patch::kRecordWindowLast + 1},
                                                     {patch::kMirrorWindowFirst, patch::kMirrorWindowLast + 1}};
  if (kind != Kind::kStage1) {
    ranges.emplace_back(patch::kWholeFileMargin, size - patch::kWholeFileMargin + 1);  // stage 2
    ranges.emplace_back(patch::kWholeFileMargin, size - patch::kWholeFileMargin + 1);  // stage 3
  }
  return ranges;
}

void RunCascade(benchmark::State& state, Kind kind, Cascade cascade, const char* name) {
  const int64_t size = state.range(0);
  UseSave(kind, size);
  const int32_t expected_hits = kind == Kind::kAllStages ? 1 : 2;
  TimeLoop(state, std::string(name) + "/" + Key(kind, size), [&] {
    const int32_t hits = PatchOnce(cascade);
    if (hits != expected_hits) state.SkipWithError("unexpected HitCount");
    benchmark::DoNotOptimize(hits);
  });
  int64_t scanned = 0;
  for (const auto& [lo, hi] : ScannedRanges(kind, size)) scanned += hi - lo;
  state.SetBytesProcessed(state.iterations() * scanned);
  const auto& timings = Timings();
  const double own = timings.at(std::string(name) + "/" + Key(kind, size));
  if (std::string(name) == "fast") {
    if (auto it = timings.find("literal/" + Key(kind, size)); it != timings.end()) {
      state.counters["x_faster_than_literal"] = it->second / own;
    }
    if (auto it = timings.find("memchr/" + Key(kind, size)); it != timings.end()) {
      state.counters["x_memchr_bound"] = own / it->second;
    }
    if (auto it = timings.find("memchr-one-pass/" + Key(kind, size)); it != timings.end()) {
      state.counters["x_one_memchr_pass"] = own / it->second;
    }
    if (auto it = timings.find("read/" + Key(kind, size)); it != timings.end()) {
      state.counters["x_read_bound"] = own / it->second;
    }
  }
}

// The number of bytes equal to the pattern's first byte in [p, end),
// found with memchr.
size_t CountFirstBytes(const uint8_t* p, const uint8_t* end) {
  size_t found = 0;
  while (p < end) {
    const void* hit = std::memchr(p, kPatched[0], static_cast<size_t>(end - p));
    if (hit == nullptr) break;
    ++found;
    p = static_cast<const uint8_t*>(hit) + 1;
  }
  return found;
}

void MemchrBound(benchmark::State& state, Kind kind) {
  const int64_t size = state.range(0);
  UseSave(kind, size);
  const std::vector<uint8_t> bytes = ReadSave();
  const auto ranges = ScannedRanges(kind, size);
  int64_t scanned = 0;
  for (const auto& [lo, hi] : ranges) scanned += hi - lo;
  TimeLoop(state, "memchr/" + Key(kind, size), [&] {
    size_t found = 0;
    for (const auto& [lo, hi] : ranges) found += CountFirstBytes(bytes.data() + lo, bytes.data() + hi);
    benchmark::DoNotOptimize(found);
  });
  state.SetBytesProcessed(state.iterations() * scanned);
}

// One single memchr pass over the whole save: the barest bound.
void MemchrOnePass(benchmark::State& state, Kind kind) {
  const int64_t size = state.range(0);
  UseSave(kind, size);
  const std::vector<uint8_t> bytes = ReadSave();
  TimeLoop(state, "memchr-one-pass/" + Key(kind, size),
           [&] { benchmark::DoNotOptimize(CountFirstBytes(bytes.data(), bytes.data() + bytes.size())); });
  state.SetBytesProcessed(state.iterations() * size);
}

// The reads of the bytes that the byte-by-byte cascade examines, in blocks
// of kScanBlockPositions bytes from each range's start, with the open and
// close of a patch run; the bytes are not looked at. As in the cascade, a
// block lands at the same offset within 4096 bytes of memory as it has in
// the file (other offsets can make the system's copy several times slower).
void ReadBound(benchmark::State& state, Kind kind) {
  constexpr uintptr_t kAlignment = 4096;
  const int64_t size = state.range(0);
  UseSave(kind, size);
  const auto ranges = ScannedRanges(kind, size);
  int64_t scanned = 0;
  for (const auto& [lo, hi] : ranges) scanned += hi - lo;
  std::vector<uint8_t> memory(patch::kScanBlockPositions + 2 * kAlignment);
  uint8_t* const aligned = memory.data() + kAlignment - reinterpret_cast<uintptr_t>(memory.data()) % kAlignment;
  TimeLoop(state, "read/" + Key(kind, size), [&] {
    patch::TSaveFile file;
    file.Open();
    size_t got = 0;
    for (const auto& [lo, hi] : ranges) {
      for (int64_t p = lo; p < hi; p += patch::kScanBlockPositions) {
        const int64_t n = std::min<int64_t>(patch::kScanBlockPositions, hi - p);
        got += file.ReadBlock(static_cast<int32_t>(p), aligned + p % kAlignment, static_cast<size_t>(n));
      }
    }
    file.Close();
    benchmark::DoNotOptimize(got);
  });
  state.SetBytesProcessed(state.iterations() * scanned);
}

void BM_Stage1_MemchrBound(benchmark::State& s) { MemchrBound(s, Kind::kStage1); }
void BM_Stage1_MemchrOnePass(benchmark::State& s) { MemchrOnePass(s, Kind::kStage1); }
void BM_Stage1_Literal(benchmark::State& s) {
  RunCascade(s, Kind::kStage1, patch::testing::LiteralSearchFunction1, "literal");
}
void BM_Stage1_Fast(benchmark::State& s) { RunCascade(s, Kind::kStage1, patch::SearchFunction1, "fast"); }
void BM_AllStages_MemchrBound(benchmark::State& s) { MemchrBound(s, Kind::kAllStages); }
void BM_AllStages_MemchrOnePass(benchmark::State& s) { MemchrOnePass(s, Kind::kAllStages); }
void BM_AllStages_ReadBound(benchmark::State& s) { ReadBound(s, Kind::kAllStages); }
void BM_AllStages_Literal(benchmark::State& s) {
  RunCascade(s, Kind::kAllStages, patch::testing::LiteralSearchFunction1, "literal");
}
void BM_AllStages_Fast(benchmark::State& s) { RunCascade(s, Kind::kAllStages, patch::SearchFunction1, "fast"); }
void BM_Stage3_MemchrBound(benchmark::State& s) { MemchrBound(s, Kind::kStage3); }
void BM_Stage3_Fast(benchmark::State& s) { RunCascade(s, Kind::kStage3, patch::SearchFunction1, "fast"); }

// Registration order matters: the bound and the literal run before Fast,
// which reports the ratios to them.
BENCHMARK(BM_Stage1_MemchrBound)->Arg(kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stage1_MemchrOnePass)->Arg(kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stage1_Literal)->Arg(kMiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Stage1_Fast)->Arg(kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllStages_MemchrBound)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllStages_MemchrOnePass)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllStages_ReadBound)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);
// The literal cascade makes about 130 million requests on the 64 MiB save
// (over a minute); it runs on the 1 MiB save only.
BENCHMARK(BM_AllStages_Literal)->Arg(kMiB)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AllStages_Fast)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stage3_MemchrBound)->Arg(kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stage3_Fast)->Arg(kMiB)->Unit(benchmark::kMicrosecond);

#ifdef __linux__
// A "VmXXX:" field of /proc/self/status in KiB, -1 when there is none.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  }
  return -1;
}
#endif

// Peak memory the cascade adds: the resident set's high-water mark is reset
// (clear_refs 5) once the save is written and everything but the cascade's
// own buffers is warmed up; the cascade then runs all three stages.
int MeasurePeakMemory(int64_t mib) {
#ifndef __linux__
  (void)mib;
  std::fprintf(stderr, "--peak-memory reads /proc/self: Linux only\n");
  return 2;
#else
  const int64_t size = mib * kMiB;
  UseSave(Kind::kAllStages, size);
  {
    patch::PatchState state;
    state.SaveFile.Open();
    state.SaveFileSize = state.SaveFile.Size();
    state.SaveFile.Close();
  }
  malloc_trim(0);
  const long baseline = StatusKiB("VmRSS:");
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const long reset_peak = StatusKiB("VmHWM:");
  if (baseline < 0 || reset_peak < 0 || reset_peak > baseline + 64) {
    std::fprintf(stderr, "cannot reset the peak resident set size here (VmRSS %ld KiB, VmHWM %ld KiB)\n", baseline,
                 reset_peak);
    return 2;
  }
  const int32_t hits = PatchOnce(patch::SearchFunction1);
  const long peak = StatusKiB("VmHWM:");
  const long added = peak - baseline;
  const long allowed = static_cast<long>((size + kMiB) / 1024);
  std::printf("save: %lld bytes, all three stages scanned, HitCount %d\n", static_cast<long long>(size), hits);
  std::printf("resident before: %ld KiB, peak during the cascade: %ld KiB, added: %ld KiB\n", baseline, peak, added);
  std::printf("goal: at most save size + 1 MiB = %ld KiB added: %s\n", allowed, added <= allowed ? "met" : "MISSED");
  RemoveBenchFolder();
  return added <= allowed ? 0 : 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--peak-memory=", 14) == 0)
      return MeasurePeakMemory(std::strtoll(argv[i] + 14, nullptr, 10));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveBenchFolder();
  return 0;
}
