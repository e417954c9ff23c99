// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold render: frames read, rendered by the module through the minihost, and written.
#include "RenderCommand.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../../minihost/PiplResource.h"
#include "../../support/DynamicLibrary.h"
#include "../../minihost/Module.h"
#include "../../support/UsableCpus.h"
#include "../../effect/Description.h"
#include "../frames/FileRoles.h"
#include "../render/FrameWorld.h"
#include "../auto/HistogramPart.h"
#include "../run/Interrupt.h"
#include "../run/Progress.h"
#include "../../image/BandedFrame.h"
#include "../../image/ImageFiles.h"
#include "../../support/ToolError.h"
#include "../../support/QuotedName.h"
#include "../run/ExitCode.h"

namespace qz::cli {

namespace {

namespace fs = std::filesystem;

struct FrameFiles {
  int64_t frame;
  qz::minihost::FrameTime time;  // counted from the sequence's first frame, so that every one fits
  std::string input, output;
  std::string Name() const { return "frame " + std::to_string(frame); }
};

// The files of a run's frames, each made when it is needed, so that a range of millions of frames
// is never listed. A single image is a run of one frame; a chunk is the part of the sequence it
// names, which may be empty.
class RunFrames {
 public:
  // The request's flags agree (see RenderRequest).
  explicit RunFrames(const RenderRequest& request)
      : request_(request),
        input_(FramePattern::Find(request.input)),
        output_(FramePattern::Find(request.output)),
        whole_(request.frames.value_or(FrameRange{})),
        range_(request.chunk ? FramesOfChunk(whole_, *request.chunk) : whole_) {}

  bool sequence() const { return request_.frames.has_value(); }
  bool input_varies() const { return input_.has_value(); }
  // The files' roles: the inputs of the whole sequence (which another chunk's task reads), each
  // checked where this run reads it (the chunk, or all of them when `reads_sequence`), and the
  // outputs of the frames to render.
  void AddFiles(FileRoles& roles, bool reads_sequence) const {
    if (input_ && range_)
      roles.ReadsFrames("input", *input_, whole_, reads_sequence ? whole_ : *range_);
    else if (!input_)
      roles.Reads("the input", request_.input);
    if (!sequence())
      roles.Writes("the output", request_.output);
    else if (range_)
      roles.WritesFrames("output", *output_, *range_);
  }
  // The frames to render; 0 for an empty chunk.
  int64_t count() const { return range_ ? range_->count() : 0; }
  // The host times of the sequence's first and last frames, where ramps are keyed.
  A_long first_time() const { return TimeOf(whole_.first).time; }
  A_long last_time() const { return TimeOf(whole_.last).time; }

  // The files of the index-th frame to render, 0 <= index < count().
  FrameFiles At(int64_t index) const { return OfSequence(offset() + index); }

  // The whole sequence, which a chunk is a part of: its frame count, where the chunk starts in
  // it, and the files of its index-th frame.
  int64_t sequence_count() const { return whole_.count(); }
  int64_t offset() const { return range_ ? range_->first - whole_.first : 0; }
  FrameFiles OfSequence(int64_t index) const {
    const int64_t frame = whole_.first + index;
    return {frame, TimeOf(frame), input_ ? input_->PathOf(frame) : request_.input,
            output_ ? output_->PathOf(frame) : request_.output};
  }

 private:
  // A sequence has at most kMaxFrames frames, so its times fit.
  qz::minihost::FrameTime TimeOf(int64_t frame) const {
    return qz::minihost::FrameTime::OfFrame(static_cast<A_long>(frame - whole_.first));
  }

  const RenderRequest& request_;
  std::optional<FramePattern> input_, output_;
  FrameRange whole_;
  std::optional<FrameRange> range_;
};

AutoOver OverOf(const RenderRequest& request, const RunFrames& frames) {
  return request.auto_over.value_or(frames.sequence() ? AutoOver{AutoOver::kSequence}
                                                      : AutoOver{AutoOver::kFrame});
}

// Every frame's input exists, every output's folder exists, and no file written is a file read
// or another written (see FileRoles), `more` adding the caller's own. A stat or two per output and
// per varying input, so that millions of frames are checked in seconds. Returns false when
// interrupted meanwhile.
bool CheckFiles(const RunFrames& frames, const RenderRequest& request,
                const std::vector<std::string>& parts, const FilesOfCaller& more) {
  struct stat input = {};
  fs::path checked_folder;
  for (int64_t i = 0; i < frames.count(); ++i) {
    if (Interrupted()) return false;
    const FrameFiles f = frames.At(i);
    const std::string frame = frames.sequence() ? f.Name() + ": " : "";
    if (i == 0 || frames.input_varies()) {
      if (stat(f.input.c_str(), &input) != 0)
        throw ToolError(frame + QuotedName(f.input) + ": no such file");
      if (!S_ISREG(input.st_mode)) throw ToolError(frame + QuotedName(f.input) + ": not a file");
    }
    const fs::path folder = fs::path(f.output).parent_path();
    if (!folder.empty() && folder != checked_folder) {
      std::error_code error;
      if (!fs::is_directory(folder, error))
        throw ToolError(QuotedName(f.output) + ": the folder " + QuotedName(folder.string()) +
                        " does not exist");
      checked_folder = folder;
    }
  }
  io::CheckWritable(frames.At(0).output);
  FileRoles roles;
  // A first pass of an automatic threshold over windows or the sequence reads every frame.
  const bool reads_sequence = request.auto_threshold && parts.empty() &&
                              OverOf(request, frames).kind != AutoOver::kFrame;
  frames.AddFiles(roles, reads_sequence);
  roles.Reads("the --plugin module", request.plugin);
  roles.Reads("the --plugin module's PiPL", qz::minihost::PiplFileOf(request.plugin));
  for (const std::string& part : parts) roles.Reads("a --histograms part", part);
  if (!request.report.empty()) roles.Writes("the --report file", request.report);
  if (more) more(roles);
  return roles.Check(&Interrupted);
}

std::unique_ptr<qz::minihost::Module> LoadModule(const std::string& plugin) {
  try {
    return std::make_unique<qz::minihost::Module>(plugin);
  } catch (const qz::minihost::ModuleError& e) {
    throw ToolError(e.what());
  }
}

void SetUp(qz::minihost::Host& host, const std::string& plugin) {
  if (const PF_Err err = host.Setup())
    throw ToolError(plugin + ": setup failed with error " + std::to_string(err));
}

// Ramps are keyed at the first and last frame of the whole sequence, so that a chunk renders its
// frames exactly as the whole sequence would.
void SetParams(qz::minihost::Host& host, const RenderRequest& request, const RunFrames& frames) {
  const A_long first = frames.first_time();
  const A_long last = frames.last_time();
  host.SetParam(qz::effect::kThresholdParam.id.number, SliderValue(request.threshold, first, last));
  host.SetParam(qz::effect::kChannelParam.id.number, static_cast<A_long>(request.channel));
  host.SetParam(qz::effect::kInvertParam.id.number, request.invert ? 1 : 0);
  host.SetParam(qz::effect::kBlendParam.id.number, SliderValue(request.blend, first, last));
}

// How the request reads and writes a frame's files. After a second interrupt, a read or write
// stops and throws.
io::ReadOptions ReadOptionsOf(const RenderRequest& request, qz::support::ThreadPool& pool,
                              bool sequence) {
  return {request.depth, request.max_pixels, request.subimage, &Abandoned, &pool, sequence};
}
io::WriteOptions WriteOptionsOf(const RenderRequest& request, qz::support::ThreadPool& pool) {
  return {request.depth, request.compression, &Abandoned, &pool};
}

// A frame's file as the request reads it.
io::Image ReadFrame(const RenderRequest& request, const std::string& path,
                         qz::support::ThreadPool& pool, bool sequence) {
  return io::ReadImage(path, ReadOptionsOf(request, pool, sequence));
}

// The automatic threshold's parameter is set frame by frame, so those frames render one at a
// time; reading and writing still overlap.
struct AutoFrame {
  AutoThresholdRun& run;
  int64_t index;
  std::mutex& render_mutex;
};

// Renders `input` into `output` as the frame of `files`, through worlds over the frames' rows;
// throws naming the frame when the effect fails or breaks the host's rules.
void RenderChecked(qz::minihost::Host& host, const RenderRequest& request,
                   const FrameFiles& files, bool sequence, io::Frame& input, io::Frame& output) {
  const PF_Err err = RenderFrame(host, request.path, files.time, input, output);
  const std::string name = (sequence ? files.Name() + ": " : "") + QuotedName(files.input);
  if (err != PF_Err_NONE)
    throw ToolError(name + ": the effect failed with error " + std::to_string(err) + " (" +
                    PF_ErrName(err) + ")");
  if (const auto violations = host.TakeViolations(); !violations.empty())
    throw ToolError(name + ": the effect broke the host's rules: " +
                    violations.front().ToString());
}

// Renders a large frame a band of rows at a time, as a host that renders in tiles does: each
// band's worlds are all the effect is given, and, being per pixel, it gives the band's pixels as
// it would give them in the whole frame. The bands are read, rendered and written at once.
void RenderInBands(qz::minihost::Host& host, const RenderRequest& request,
                   const FrameFiles& files, bool sequence, io::BandedFrame& frame) {
  frame.Render([&](int64_t, io::Image& band, io::Frame& result) {
    RenderChecked(host, request, files, sequence, band.frame, result);
  });
  frame.Commit();
}

// Renders one frame, in bands when it is large (unless the automatic threshold, which measures
// the whole frame, sets its threshold). A 16-bit input stays until the
// output is written, so that what the effect left unchanged is written with the file's own codes;
// any other is released first. At most two frames' pixels are held at a time. After a second
// interrupt, the read or write in flight stops and throws.
void RenderOne(qz::minihost::Host& host, const RenderRequest& request, const FrameFiles& files,
               bool sequence, qz::support::ThreadPool& pool,
               const std::optional<AutoFrame>& automatic) {
  if (!automatic) {
    if (const auto bands = io::BandedFrame::Open(files.input, files.output,
                                                 ReadOptionsOf(request, pool, sequence),
                                                 WriteOptionsOf(request, pool)))
      return RenderInBands(host, request, files, sequence, *bands);
  }
  io::Image input = ReadFrame(request, files.input, pool, sequence);
  io::Frame rendered(input.frame.type(), input.frame.width(), input.frame.height(),
                     io::MemoryFor(sequence));
  std::unique_lock<std::mutex> lock;
  if (automatic) {
    const int32_t slider = automatic->run.SliderFor(
        automatic->index, WorldOver(input.frame),
        (sequence ? files.Name() + ": " : "") + QuotedName(files.input));
    lock = std::unique_lock(automatic->render_mutex);
    host.SetParam(qz::effect::kThresholdParam.id.number, slider);
  }
  RenderChecked(host, request, files, sequence, input.frame, rendered);
  if (lock) lock.unlock();
  if (!input.WriteReadsFrame())
    input.frame = io::Frame(input.frame.type(), 1, 1, io::MemoryFor(sequence));
  io::WriteImage(files.output, rendered, input, WriteOptionsOf(request, pool));
}

// The threads of the host's iteration and of the image layer: --threads, or with 0 the CPUs the
// process may use shared among the frames rendered at once, so that jobs do not crowd each other
// out.
int ThreadsPerPool(const RenderRequest& request, int64_t frames) {
  if (request.threads > 0) return request.threads;
  const int64_t at_once = std::min<int64_t>(request.jobs, frames);
  return static_cast<int>(std::max<int64_t>(1, qz::support::UsableCpus() / at_once));
}

// Under a limit on address space, glibc's allocator reserves 64 MiB of it for each thread's own
// arena, which a few dozen threads exhaust before any frame is allocated: the threads share a few
// arenas instead. Before any thread starts.
void ShareArenasUnderAnAddressLimit() {
#ifdef __GLIBC__
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    mallopt(M_ARENA_MAX, 4);
#endif
}

// A sequence's frames free and allocate the same codec buffers frame after frame (a decoder's
// band, an encoder's deflate state): glibc's allocator returns such a freed block to the system
// (one past its mmap threshold, or the top of a heap past its trim threshold), so that the next
// frame faults its pages in again, some 500 a 1080p frame. Freed memory is kept in the heap
// instead, for the next frame; frames themselves are recycled (MemoryFor). Before any thread
// starts.
void KeepFreedMemoryForTheNextFrame() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc takes; frames are mapped apart
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

// Tells how the run ended when frames were left unrendered; returns its exit status.
int ReportInterrupted(int64_t rendered, int64_t count) {
  std::fprintf(stderr,
               "qz-threshold: interrupted; %" PRId64 " of %" PRId64
               " frames rendered, the frames in flight %s\n",
               rendered, count, Abandoned() ? "abandoned" : "finished");
  return Status(ExitCode::kInterrupted);
}

// Runs one(i) for every i below count on `jobs` threads, the calling one included, until all are
// done, one throws (the first exception is rethrown once all threads stop) or an interrupt comes.
void RunOnJobs(int64_t count, int jobs, const std::function<void(int64_t)>& one) {
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::exception_ptr error;
  const auto work = [&] {
    for (int64_t i; !failed && !Interrupted() && (i = next++) < count;) {
      try {
        one(i);
      } catch (...) {
        // After a second interrupt, a frame's error is its reader or writer giving up.
        if (Abandoned()) continue;
        const std::lock_guard lock(error_mutex);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    const int helpers = static_cast<int>(std::min<int64_t>(jobs, count)) - 1;
    const int started = qz::support::StartThreads(threads, helpers, [&](int) { work(); });
    if (started < helpers)
      std::fprintf(stderr,
                   "qz-threshold: --jobs %d: the system started only %d more threads; "
                   "rendering %d at once\n",
                   jobs, started, started + 1);
    work();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace

int Render(const RenderRequest& request) {
  CatchInterrupts(
      "\nqz-threshold: interrupted; finishing the frames in flight (interrupt again to abandon "
      "them)\n",
      "\nqz-threshold: interrupted again; abandoning the frames in flight\n");
  const RunFrames frames(request);
  const AutoOver over = OverOf(request, frames);
  if (frames.count() == 0) {
    std::fprintf(stderr, "qz-threshold: chunk %s of frames %s is empty: nothing to render\n",
                 request.chunk->Name().c_str(), FramesText(*request.frames).c_str());
    return Status(ExitCode::kSuccess);
  }
  const std::vector<std::string> parts = HistogramPartPaths(request.histograms);
  if (!CheckFiles(frames, request, parts, {})) return ReportInterrupted(0, frames.count());

  const std::unique_ptr<qz::minihost::Module> module = LoadModule(request.plugin);
  ShareArenasUnderAnAddressLimit();
  if (frames.sequence()) KeepFreedMemoryForTheNextFrame();
  const int threads = ThreadsPerPool(request, frames.count());
  qz::minihost::HostOptions options;
  options.threads = threads;
  options.check_worlds = false;  // the validator checks worlds; here only the result matters
  qz::minihost::Host host(module->main_entry(), options);
  SetUp(host, request.plugin);
  SetParams(host, request, frames);

  qz::support::ThreadPool pool(threads);  // the image layer's conversions and encoding
  if (host.threads() < threads || pool.size() < threads)
    std::fprintf(stderr,
                 "qz-threshold: the system started only %d of %d threads for the effect and %d "
                 "for reading and writing; rendering with them\n",
                 host.threads(), threads, pool.size());
  std::optional<AutoThresholdRun> automatic;
  // Opened first, so that a report that cannot be written stops the run before any frame.
  std::optional<io::OutputFile> report;
  if (!request.report.empty()) report.emplace(request.report);
  if (request.auto_threshold) {
    // Indexed by the whole sequence, whose frames the first pass measures.
    automatic.emplace(*request.auto_threshold, over, request.channel, frames.sequence_count(),
                      &pool);
    if (!request.histograms.empty()) {
      automatic->ChooseFromSequence(
          MergeHistogramParts(parts, *request.frames, request.channel, request.max_pixels));
    } else if (automatic->NeedsFirstPass()) {
      RunOnJobs(frames.sequence_count(), request.jobs, [&](int64_t i) {
        const FrameFiles f = frames.OfSequence(i);
        io::Image frame = ReadFrame(request, f.input, pool, frames.sequence());
        automatic->Measure(i, WorldOver(frame.frame),
                           (frames.sequence() ? f.Name() + ": " : "") + QuotedName(f.input));
      });
      if (Interrupted()) return ReportInterrupted(0, frames.count());
      automatic->ChooseAll();
    }
  }
  std::optional<Progress> progress;
  if (frames.sequence())  // at most kMaxFrames, so an int
    progress.emplace(static_cast<int>(frames.count()), isatty(STDERR_FILENO) == 1);
  std::atomic<int64_t> rendered{0};
  std::mutex render_mutex;
  std::exception_ptr error;
  io::FolderSyncs folder_syncs;  // each output's folder synced once, at the end
  try {
    RunOnJobs(frames.count(), request.jobs, [&](int64_t i) {
      std::optional<AutoFrame> frame;
      if (automatic) frame.emplace(AutoFrame{*automatic, frames.offset() + i, render_mutex});
      RenderOne(host, request, frames.At(i), frames.sequence(), pool, frame);
      if (automatic) automatic->Written(frames.offset() + i);
      ++rendered;
      if (progress) progress->FrameDone();
    });
  } catch (...) {
    error = std::current_exception();
  }
  if (progress) progress->Finish();
  if (const std::string used = automatic ? automatic->Summary() : ""; !used.empty())
    std::printf("qz-threshold: %s\n", used.c_str());
  if (error) std::rethrow_exception(error);
  if (rendered < frames.count()) return ReportInterrupted(rendered, frames.count());
  if (report) {
    const std::string json = automatic->ReportJson([&](int64_t i) {
      const FrameFiles f = frames.OfSequence(i);
      return AutoThresholdRun::FrameFile{frames.sequence() ? std::optional(f.frame) : std::nullopt,
                                         f.input};
    });
    report->Write(json.data(), json.size());
    report->Commit();
  }
  folder_syncs.Sync();
  return Status(ExitCode::kSuccess);
}

void CheckRender(const RenderRequest& request, const FilesOfCaller& more) {
  const RunFrames frames(request);
  if (frames.count() == 0) return;
  CheckFiles(frames, request, HistogramPartPaths(request.histograms), more);
  const std::unique_ptr<qz::minihost::Module> module = LoadModule(request.plugin);
  qz::minihost::Host host(module->main_entry());
  SetUp(host, request.plugin);
}

}  // namespace qz::cli
