// SPDX-License-Identifier: GPL-2.0-or-later
// Renders frames through the OBS Studio filter inside libobs itself, as OBS does: an X display,
// libobs-opengl, the module loaded from a path or from OBS's default folders, a source that
// shows an RGBA frame with the filter on it, and the filtered frame read back from the GPU.
//
// Usage: qz_obs_render WIDTH HEIGHT IN.rgba [MODULE DATA_DIR] < CASES
// Each line of CASES is "THRESHOLD CHANNEL INVERT BLEND_PERCENT OUT.rgba", the filter's settings
// as OBS stores them; each frame read back is written to its OUT.rgba. Without MODULE, every
// module in OBS's default folders is loaded, as OBS Studio loads them.
#include <X11/Xlib.h>
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <obs.h>
#include <util/platform.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::cerr << "qz_obs_render: " << what << "\n";
  std::exit(1);
}

// A source that shows one RGBA frame, as OBS's image source shows a picture.
struct Frame {
  uint32_t width, height;
  std::vector<uint8_t> pixels;
  gs_texture_t* texture = nullptr;
};
Frame frame;

obs_source_info FrameSourceInfo() {
  obs_source_info info{};
  info.id = "qz_test_frame";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_VIDEO;
  info.get_name = [](void*) { return "frame"; };
  info.create = [](obs_data_t*, obs_source_t*) -> void* { return &frame; };
  info.destroy = [](void*) {};
  info.get_width = [](void*) { return frame.width; };
  info.get_height = [](void*) { return frame.height; };
  // OBS draws a source that does not draw itself inside its default effect, which it passes.
  info.video_render = [](void*, gs_effect_t* effect) {
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), frame.texture);
    gs_draw_sprite(frame.texture, 0, 0, 0);
  };
  return info;
}

std::vector<uint8_t> Render(obs_source_t* source) {
  std::vector<uint8_t> out(size_t{frame.width} * frame.height * 4);
  obs_enter_graphics();
  gs_texrender_t* target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
  gs_stagesurf_t* stage = gs_stagesurface_create(frame.width, frame.height, GS_RGBA);
  if (!gs_texrender_begin(target, frame.width, frame.height)) Fail("no render target");
  vec4 clear;
  vec4_zero(&clear);
  gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
  gs_ortho(0.0f, float(frame.width), 0.0f, float(frame.height), -100.0f, 100.0f);
  gs_blend_state_push();
  gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
  obs_source_video_render(source);
  gs_blend_state_pop();
  gs_texrender_end(target);
  gs_stage_texture(stage, gs_texrender_get_texture(target));
  uint8_t* data = nullptr;
  uint32_t line = 0;
  if (!gs_stagesurface_map(stage, &data, &line)) Fail("the frame cannot be read back");
  for (uint32_t y = 0; y < frame.height; ++y)
    std::copy_n(data + size_t{y} * line, size_t{frame.width} * 4, out.data() + size_t{y} * frame.width * 4);
  gs_stagesurface_unmap(stage);
  gs_stagesurface_destroy(stage);
  gs_texrender_destroy(target);
  obs_leave_graphics();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) Fail("usage: qz_obs_render WIDTH HEIGHT IN.rgba [MODULE DATA_DIR] < CASES");
  frame.width = uint32_t(std::stoul(argv[1]));
  frame.height = uint32_t(std::stoul(argv[2]));
  std::ifstream in(argv[3], std::ios::binary);
  frame.pixels.assign(std::istreambuf_iterator<char>(in), {});
  if (frame.pixels.size() != size_t{frame.width} * frame.height * 4) Fail(std::string(argv[3]) + ": not a WIDTH x HEIGHT RGBA frame");

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) Fail("no X display (run under xvfb-run)");
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(display);
  if (!obs_startup("en-US", nullptr, nullptr)) Fail("obs_startup failed");
  obs_video_info video{};
  video.graphics_module = "libobs-opengl.so.1";  // as OBS Studio names it: no -dev link needed
  video.fps_num = 30;
  video.fps_den = 1;
  video.base_width = video.output_width = frame.width;
  video.base_height = video.output_height = frame.height;
  video.output_format = VIDEO_FORMAT_RGBA;
  video.colorspace = VIDEO_CS_SRGB;
  video.range = VIDEO_RANGE_FULL;
  video.scale_type = OBS_SCALE_DISABLE;
  video.gpu_conversion = true;
  if (const int status = obs_reset_video(&video); status != OBS_VIDEO_SUCCESS)
    Fail("obs_reset_video failed: " + std::to_string(status));

  if (argc == 6) {
    obs_module_t* module = nullptr;
    if (const int status = obs_open_module(&module, argv[4], argv[5]); status != MODULE_SUCCESS)
      Fail(std::string(argv[4]) + ": obs_open_module failed: " + std::to_string(status));
    if (!obs_init_module(module)) Fail(std::string(argv[4]) + ": obs_module_load failed");
  } else {
    obs_load_all_modules();
  }
  const char* name = obs_source_get_display_name("qz_threshold_filter");
  if (name == nullptr) Fail("no filter qz_threshold_filter is registered");
  std::cout << "filter: " << name << "\n";

  const obs_source_info info = FrameSourceInfo();
  obs_register_source(&info);
  obs_enter_graphics();
  const uint8_t* planes[] = {frame.pixels.data()};
  frame.texture = gs_texture_create(frame.width, frame.height, GS_RGBA, 1, planes, 0);
  obs_leave_graphics();
  obs_source_t* source = obs_source_create_private("qz_test_frame", "frame", nullptr);
  // libobs finishes setting up its graphics on the video thread's first frames; a frame drawn
  // before that can come out empty, so the frames are drawn once OBS has rendered a few.
  for (int waited = 0; obs_get_total_frames() < 2; ++waited) {
    if (waited == 500) Fail("libobs rendered no frame in 5 s");
    os_sleep_ms(10);
  }

  double threshold, blend;
  int channel, invert;
  std::string out;
  int rendered = 0;
  while (std::cin >> threshold >> channel >> invert >> blend >> out) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_double(settings, "threshold", threshold);
    obs_data_set_int(settings, "channel", channel);
    obs_data_set_bool(settings, "invert", invert != 0);
    obs_data_set_double(settings, "blend", blend);
    obs_source_t* filter = obs_source_create_private("qz_threshold_filter", "filter", settings);
    obs_data_release(settings);
    if (filter == nullptr) Fail("the filter could not be created");
    obs_source_filter_add(source, filter);
    const std::vector<uint8_t> pixels = Render(source);
    obs_source_filter_remove(source, filter);
    obs_source_release(filter);
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
    ++rendered;
  }
  obs_source_release(source);
  obs_enter_graphics();
  gs_texture_destroy(frame.texture);
  obs_leave_graphics();
  std::cout << rendered << " frames rendered\n";
  // obs_shutdown, then the display: OBS's threads stop before the connection closes.
  obs_shutdown();
  XCloseDisplay(display);
  return 0;
}
