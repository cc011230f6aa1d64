#include "tests/patch/support/cascade_runner.h"

#include "patch/errors.h"
#include "patch/search.h"
#include "patch/state.h"
#include "tests/patch/support/literal_cascade.h"
#include "tests/patch/support/save_builder.h"

namespace patch::testing {
namespace {

void RunStage(Cascade cascade, Stage stage, PatchState& state, PatchDialogs& dialogs) {
  using Fn = void (*)(PatchState&, PatchDialogs&);
  static constexpr Fn kFast[] = {SearchFunction1, SearchFunction2, SearchFunction3};
  static constexpr Fn kLiteral[] = {LiteralSearchFunction1, LiteralSearchFunction2, LiteralSearchFunction3};
  const int index = static_cast<int>(stage) - 1;
  (cascade == Cascade::kFast ? kFast : kLiteral)[index](state, dialogs);
}

}  // namespace

CascadeRun RunOver(Cascade cascade, FileSystem& files, const CascadeInput& input) {
  CascadeRun run;
  RecordingFileSystem recording(files, run.events);
  LoggingDialogs dialogs(run.events);
  PatchState state;
  state.SaveFile.UseFileSystem(recording);
  state.SaveFile.Open();
  state.SaveFile.Seek(0);
  const int64_t size = state.SaveFile.Size();
  state.SaveFileSize = static_cast<int32_t>(input.save_file_size.value_or(size));
  state.MoneyPattern = input.pattern;
  state.HitCount = 0;
  try {
    RunStage(cascade, input.stage, state, dialogs);
  } catch (const EInOutError& e) {
    run.error = e.ErrorCode();
  }
  state.SaveFile.Close();
  run.hit_count = state.HitCount;
  run.calls = recording.calls;
  return run;
}

CascadeRun RunInMemory(Cascade cascade, const std::vector<uint8_t>& save, const CascadeInput& input) {
  MemoryFileSystem memory(save);
  CascadeRun run = RunOver(cascade, memory, input);
  run.bytes = std::move(memory.contents);
  return run;
}

CascadeRun RunOnDisk(Cascade cascade, const CascadeInput& input) {
  CascadeRun run = RunOver(cascade, SystemFileSystem(), input);
  run.bytes = ReadWholeFile(kSaveFileName);
  return run;
}

}  // namespace patch::testing
