/*
 * Renders one image, or a numbered sequence of them, through an effect plugin and writes the
 * results. Render works out and checks all file names first, then loads the plugin, sets the
 * parameters once, and lets several threads take frames from a shared counter. The threads share
 * one host and one pool for image work. The first error or an interrupt stops new frames from
 * being started, while frames already begun run to their end.
 */
#include "RenderCommand.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../minihost/Module.h"
#include "../params/ParamIndex.h"
#include "Interrupt.h"
#include "Progress.h"
#include "ToolError.h"

namespace {

namespace fs = std::filesystem;

struct FrameFiles {
  int frame;
  std::string input, output;
  std::string Name() const { return "frame " + std::to_string(frame); }
};

// The files of every frame; a sequence needs --frames and an output pattern.
std::vector<FrameFiles> FilesOf(const RenderRequest& request) {
  const auto input = FramePattern::Find(request.input);
  const auto output = FramePattern::Find(request.output);
  // Without a range there is nothing to number a pattern with and no first and last frame for a
  // ramp to run between, so both are refused here. The single image becomes frame 0.
  if (!request.frames) {
    if (input || output)
      throw UsageError((input ? request.input : request.output) +
                       ": holds a frame pattern; give --frames FIRST-LAST");
    for (const SliderArgument* slider : {&request.threshold, &request.blend})
      if (slider->ramp)
        throw UsageError(std::string(slider == &request.threshold ? "--threshold" : "--blend") +
                         ": a ramp A:B needs --frames");
    return {{0, request.input, request.output}};
  }
  // Without a pattern every frame would be written to the same file. The input may lack one, and
  // the same image is then read for each frame.
  if (!output)
    throw UsageError("--frames: the output " + request.output +
                     " holds no frame pattern (#### or %04d) to number the frames");
  std::vector<FrameFiles> files;
  // Both ends are included: 4-6 gives three entries. The range must not be empty, as CheckFiles
  // and SetParams use the first entry.
  for (int frame = request.frames->first; frame <= request.frames->last; ++frame)
    files.push_back({frame, input ? input->PathOf(frame) : request.input, output->PathOf(frame)});
  return files;
}

// Every frame's input exists and is not its output, and every output's folder exists.
void CheckFiles(const std::vector<FrameFiles>& files, bool sequence) {
  for (const FrameFiles& f : files) {
    const std::string frame = sequence ? f.Name() + ": " : "";
    // With an error_code these calls return false on failure and do not throw, so an output that
    // does not exist yet simply counts as not equivalent to the input.
    std::error_code error;
    if (!fs::is_regular_file(f.input, error))
      throw ToolError(frame + f.input + ": " +
                      (fs::exists(f.input, error) ? "not a file" : "no such file"));
    // A bare file name has an empty parent path, meaning the current folder, and needs no check.
    const fs::path folder = fs::path(f.output).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error))
      throw ToolError(f.output + ": the folder " + folder.string() + " does not exist");
    // Compares the files themselves and not their names, so a link or another spelling of the same
    // path is caught too.
    if (fs::equivalent(f.input, f.output, error))
      throw UsageError(frame + f.input + ": is both the input and the output");
  }
  imageio::CheckWritable(files.front().output);
}

void SetParams(minihost::Host& host, const RenderRequest& request,
               const std::vector<FrameFiles>& files) {
  // The times of the first and last frame go to SliderValue together with each slider. For a
  // single image both times are the same.
  const A_long first = minihost::FrameTime::OfFrame(files.front().frame).time;
  const A_long last = minihost::FrameTime::OfFrame(files.back().frame).time;
  host.SetParam(PARAM_THRESHOLD, SliderValue(request.threshold, first, last));
  host.SetParam(PARAM_CHANNEL, request.channel);
  host.SetParam(PARAM_INVERT, request.invert ? 1 : 0);
  host.SetParam(PARAM_BLEND, SliderValue(request.blend, first, last));
}

// Renders one frame. The input stays until the output is written, so that what the effect left
// unchanged is written with the input file's own codes; two frames' pixels are held at a time.
void RenderOne(minihost::Host& host, const RenderRequest& request, const FrameFiles& files,
               bool sequence, minihost::ThreadPool& pool) {
  imageio::Image input = imageio::ReadImage(
      files.input, {request.depth, request.max_pixels, request.subimage, nullptr, &pool});
  // The output takes the depth and size of the input as it was read.
  minihost::World rendered(input.world.format(), input.world.width(), input.world.height(),
                           {.guard_bytes = 0});
  const PF_Err err = host.RenderFrame(request.path, minihost::FrameTime::OfFrame(files.frame),
                                      input.world, rendered);
  const std::string name = (sequence ? files.Name() + ": " : "") + files.input;
  if (err != PF_Err_NONE)
    throw ToolError(name + ": the effect failed with error " + std::to_string(err) + " (" +
                    PF_ErrName(err) + ")");
  // Checked even when the render call succeeded, so a frame with violations is never written. Only
  // the first one is reported.
  if (const auto violations = host.TakeViolations(); !violations.empty())
    throw ToolError(name + ": the effect broke the host's rules: " +
                    violations.front().ToString());
  imageio::WriteImage(files.output, rendered, input,
                      {request.depth, request.compression, nullptr, &pool});
}

}  // namespace

int Render(const RenderRequest& request) {
  const std::vector<FrameFiles> files = FilesOf(request);
  const bool sequence = request.frames.has_value();
  CheckFiles(files, sequence);

  // Declared outside the try block so that the module outlives it, and before `host` so that it is
  // destroyed after the host that calls into it.
  std::unique_ptr<minihost::Module> module;
  try {
    module = std::make_unique<minihost::Module>(request.plugin);
  } catch (const minihost::ModuleError& e) {
    throw ToolError(e.what());
  }
  minihost::HostOptions options;
  options.threads = request.threads;
  options.check_worlds = false;  // the validator checks worlds; here only the result matters
  minihost::Host host(module->main_entry(), options);
  if (const PF_Err err = host.Setup())
    throw ToolError(request.plugin + ": setup failed with error " + std::to_string(err));
  // Done once, before any thread starts, as all frames share these parameters.
  SetParams(host, request, files);

  minihost::ThreadPool pool(request.threads);  // the image layer's conversions and encoding
  CatchInterrupts();
  std::optional<Progress> progress;
  if (sequence) progress.emplace(static_cast<int>(files.size()), isatty(STDERR_FILENO) == 1);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::exception_ptr error;
  const auto work = [&] {
    // The stop flags are tested before an index is taken, so no frame is claimed and then dropped.
    // The atomic increment gives each index to one thread only; it may run past the end by one per
    // thread, which the size test absorbs.
    for (size_t i; !failed && !Interrupted() && (i = next++) < files.size();) {
      try {
        RenderOne(host, request, files[i], sequence, pool);
        if (progress) progress->FrameDone();
      } catch (...) {
        // An exception that left a thread's function would end the process, so it is kept here and
        // rethrown by Render. Only the first is kept when several frames fail.
        const std::lock_guard lock(error_mutex);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::jthread> jobs;
  // Counts from 1 because the calling thread works too: 4 jobs for 2 files start one extra thread,
  // and a single job starts none.
  for (int j = 1; j < std::min<int>(request.jobs, static_cast<int>(files.size())); ++j)
    jobs.emplace_back(work);
  work();
  // Destroying a jthread joins it, so after this line no thread can still touch `error` or
  // `progress`, and both are used without a lock.
  jobs.clear();
  if (progress) progress->Finish();
  // An error takes precedence over an interrupt.
  if (error) std::rethrow_exception(error);
  if (Interrupted()) {
    std::fprintf(stderr, "qz-threshold: interrupted; the frames in flight were finished\n");
    // 130 is the shell convention for a program ended by SIGINT, 128 + 2.
    return 130;
  }
  return 0;
}
