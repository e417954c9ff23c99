// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold preview's server, in process and as the tool: the token, paths that are not the
// page's, refused values, renders identical to what `qz-threshold render` writes, the picture's
// PNG at every depth, the histogram panel, the command line run, a port in use, a bad input and
// Ctrl-C; and the transport under what a hostile local process sends (endless heads, slow
// clients, a Host of another site).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>

#include <OpenImageIO/imageio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "../image/Image.h"
#include "../support/ToolError.h"
#include "../cli/preview/AccessToken.h"
#include "../cli/preview/HistogramPanel.h"
#include "../cli/preview/PreviewRoutes.h"
#include "../cli/preview/PreviewPng.h"
#include "../cli/preview/PreviewServer.h"
#include "../cli/preview/WebAssets.h"
#include "../cli/render/FrameWorld.h"
#include "../support/DynamicLibrary.h"
#include "CaseName.h"
#include "LoopbackHttp.h"
#include "StoredImage.h"
#include "ToolProcess.h"

using namespace qz::cli;

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;
using qz::io::ReadImage;

const std::string& Tool() {
  static const std::string path = qz::support::ExecutableDirectory() + "qz-threshold";
  return path;
}

// A folder of its own for each test.
class TestFolder {
 public:
  TestFolder() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = fs::temp_directory_path() / ("qz-preview-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~TestFolder() { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

// A 7x5 RGBA frame of `type` whose values sweep past 0 and 1 for float, so that every measure
// splits and clipping shows.
std::string WriteTestFrame(const TestFolder& folder, const std::string& name, TypeDesc type) {
  const int width = 7, height = 5;
  std::vector<float> values;
  for (int i = 0; i < width * height * 4; ++i) {
    const float v = static_cast<float>((i * 37) % 101) / 100.0f;
    values.push_back(type == TypeDesc::FLOAT ? v * 1.5f - 0.2f : v);
  }
  if (type == TypeDesc::FLOAT) values[5] = std::numeric_limits<float>::quiet_NaN();
  const std::string path = folder.Path(name);
  OIIO::ImageSpec header(width, height, 4, type);
  header.attribute("oiio:UnassociatedAlpha", 1);
  const auto out = OIIO::ImageOutput::create(path);
  EXPECT_TRUE(out && out->open(path, header) && out->write_image(TypeDesc::FLOAT, values.data()) &&
              out->close())
      << path;
  return path;
}

// The picture the page shows for `world`: a thresholded frame at the fast level, a blended one
// and a frame as read stored.
std::string ShownPng(const qz::io::Frame& frame, bool stored = false) {
  const std::vector<uint8_t> png = EncodePreviewPng(
      frame, nullptr, stored ? qz::io::Compression::kNone : qz::io::Compression::kFast);
  return {png.begin(), png.end()};
}

// Every sample of `frame`, row after row: what a frame comparison looks at.
std::vector<uint8_t> PixelsOf(const qz::io::Frame& frame) {
  return {frame.Row(0), frame.Row(0) + frame.row_bytes() * static_cast<size_t>(frame.height())};
}

// A preview server on a free port of 127.0.0.1, serving from its own thread.
class RunningPreview {
 public:
  explicit RunningPreview(PreviewFiles files, PreviewLimits limits = {})
      : session_(std::move(files)),
        token_(NewAccessToken()),
        server_(session_, token_, limits),
        port_(server_.Bind(0)),
        serving_([this] { server_.Serve(); }) {}
  ~RunningPreview() { Stop(); }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // `path` with "&token=" appended after the query.
  std::string WithToken(const std::string& path) const {
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + token_;
  }
  // GET path, with the token when `with_token`.
  std::optional<HttpAnswer> Get(const std::string& path, bool with_token = true) {
    return Fetch(port_, with_token ? WithToken(path) : path);
  }
  // Stops the server and waits until it has stopped.
  void Stop() {
    server_.Stop();
    if (serving_.joinable()) serving_.join();
  }

 private:
  PreviewSession session_;
  std::string token_;
  PreviewServer server_;
  int port_;
  std::thread serving_;
};

class PreviewTest : public ::testing::Test {
 protected:
  TestFolder folder_;
  std::string input_ = WriteTestFrame(folder_, "in.png", TypeDesc::UINT8);
};

TEST_F(PreviewTest, EveryRequestWithoutTheTokenIsRefused) {
  RunningPreview preview({input_});
  const std::string token = preview.token();
  for (const std::string& path :
       std::vector<std::string>{"/", "/preview.js", "/info", "/render?threshold=0.2", "/source",
                                "/command", "/histogram", "/missing", "/?token=",
                                "/?token=" + token.substr(1), "/?token=" + token + "0",
                                "/?token=" + std::string(token.size(), '0'), "/?Token=" + token}) {
    const auto result = preview.Get(path, false);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 403) << path;
    EXPECT_EQ(result->body.find("<html"), std::string::npos) << path;
  }
}

TEST_F(PreviewTest, ThePageAndItsFilesCarryTheToken) {
  RunningPreview preview({input_});
  const auto page = preview.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("preview.js?token=" + preview.token()), std::string::npos);
  EXPECT_EQ(page->body.find("__TOKEN__"), std::string::npos);
  EXPECT_NE(page->body.find("favicon.svg?token=" + preview.token()), std::string::npos)
      << "the browser asks for /favicon.ico, without the token, unless the page names an icon";
  EXPECT_EQ(preview.Get("/favicon.svg")->Header("Content-Type"), "image/svg+xml");
  for (const char* file : {"/preview.js", "/preview.css", "/info", "/favicon.svg"}) {
    const auto result = preview.Get(file);
    ASSERT_TRUE(result) << file;
    EXPECT_EQ(result->status, 200) << file;
    EXPECT_EQ(result->Header("Cache-Control"), "no-store") << file;
  }
  EXPECT_EQ(preview.Get("/info")->body,
            R"({"depth":"8-bit","first":0,"height":5,"input":")" + input_ +
                R"(","last":0,"sequence":false,"width":7})");
}

// The page's script is ES modules: each is served as JavaScript, each module it imports is one
// the preview serves, asked for with the token as every request must be, and the page has the
// browser fetch every one at once.
TEST_F(PreviewTest, ThePagesModulesImportOneAnotherWithTheToken) {
  RunningPreview preview({input_});
  const std::string page = preview.Get("/")->body;
  size_t modules = 0;
  for (const WebAsset& asset : WebAssets()) {
    const std::string name = asset.name;
    if (!name.ends_with(".js")) continue;
    ++modules;
    const std::string loaded = name == "preview.js" ? "<script type=\"module\" src=\""
                                                    : "<link rel=\"modulepreload\" href=\"";
    EXPECT_NE(page.find(loaded + name + "?token=" + preview.token() + "\""), std::string::npos)
        << name;
    const auto served = preview.Get("/" + name);
    ASSERT_TRUE(served) << name;
    EXPECT_EQ(served->status, 200) << name;
    EXPECT_EQ(served->Header("Content-Type"), "text/javascript; charset=utf-8") << name;
    EXPECT_EQ(served->body.find("__TOKEN__"), std::string::npos) << name;
    const std::string& script = served->body;
    for (size_t at = 0; (at = script.find("from './", at)) != std::string::npos; ++at) {
      const std::string imported = script.substr(at + 8, script.find('\'', at + 8) - at - 8);
      const size_t mark = imported.find("?token=");
      ASSERT_NE(mark, std::string::npos) << name << " imports " << imported;
      EXPECT_EQ(imported.substr(mark + 7), preview.token()) << name << " imports " << imported;
      EXPECT_EQ(preview.Get("/" + imported.substr(0, mark))->status, 200)
          << name << " imports " << imported;
    }
  }
  EXPECT_GT(modules, 1u);
}

TEST_F(PreviewTest, NoRequestPathReachesTheFileSystem) {
  RunningPreview preview({input_});
  // The input itself, by name and by path, is no more served than any other file.
  const std::string name = fs::path(input_).filename().string();
  for (const std::string& path : std::vector<std::string>{
           "/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd",
           "//etc/passwd", "/etc/passwd", "/web/", "/web/preview.js",
           "/preview.js/../../etc/passwd", "/cli/preview/web/index.html", "/index.html%00.js",
           "/" + name, "/" + input_, "/./preview.js", "/PREVIEW.JS", "/preview.js."}) {
    const auto result = preview.Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
    EXPECT_EQ(result->body, "not found\n") << path;
  }
}

struct BadValue {
  const char* name;
  const char* query;
  const char* message;
};

constexpr BadValue kBadValues[] = {
    {"ThresholdAboveOne", "threshold=1.5",
     "Threshold: '1.5' is out of range; give a value from 0 to 1"},
    {"ThresholdNegative", "threshold=-0.1", "Threshold: '-0.1' is out of range"},
    {"ThresholdNotANumber", "threshold=half", "Threshold: 'half' is not a number"},
    {"ThresholdNaN", "threshold=nan", "Threshold: 'nan' is out of range"},
    {"ThresholdEmpty", "threshold=", "Threshold: '' is not a number"},
    {"ThresholdRamp", "threshold=0.2:0.4", "Threshold: '0.2:0.4' is a ramp; give one value"},
    {"BlendAboveAll", "blend=101%25", "Blend w. Original: '101%' is out of range"},
    {"Channel", "channel=red",
     "Channel: 'red' is not a channel; give luminance, rgb, saturation or alpha"},
    {"InvertWord", "invert=yes", "Invert: 'yes' is neither 0 nor 1"},
    {"FrameOfAnImage", "frame=1",
     "Frame: '1' is not a frame of the sequence; give 0 to 0"},
    {"AutoUnknown", "threshold=auto:median", "Threshold: 'auto:median' is no automatic method"},
    {"OverUnknown", "threshold=auto&over=weekly",
     "Automatic over: 'weekly' is not frame, sequence or window:N"},
};

class PreviewBadValueTest : public PreviewTest, public ::testing::WithParamInterface<BadValue> {};

TEST_P(PreviewBadValueTest, IsRefusedWith400AndItsMessage) {
  RunningPreview preview({input_});
  for (const char* endpoint : {"/render?", "/command?", "/source?", "/histogram?", "/levels?"}) {
    const auto result = preview.Get(endpoint + std::string(GetParam().query));
    ASSERT_TRUE(result) << endpoint;
    EXPECT_EQ(result->status, 400) << endpoint;
    EXPECT_EQ(result->body.find(GetParam().message), 0u) << endpoint << ": " << result->body;
  }
}

INSTANTIATE_TEST_SUITE_P(Values, PreviewBadValueTest, ::testing::ValuesIn(kBadValues), CaseName());

struct DepthCase {
  const char* name;
  const char* file;
  TypeDesc::BASETYPE type;
};

constexpr DepthCase kDepths[] = {
    {"Depth8", "in.png", TypeDesc::UINT8},
    {"Depth16", "in.tif", TypeDesc::UINT16},
    {"Float", "in.exr", TypeDesc::FLOAT},
};

class PreviewRenderTest : public PreviewTest, public ::testing::WithParamInterface<DepthCase> {};

// The picture the page shows is the tool's own render, shown as the page shows any frame.
TEST_P(PreviewRenderTest, IsWhatTheToolRenders) {
  const std::string input = WriteTestFrame(folder_, GetParam().file, GetParam().type);
  RunningPreview preview({input});
  const auto info = preview.Get("/info");
  for (const auto& [query, args] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"", {}},
           {"threshold=0.3&channel=saturation&invert=1&blend=25%25",
            {"--threshold", "0.3", "--channel", "saturation", "--invert", "--blend", "25%"}},
           {"threshold=0.7&channel=alpha&blend=0.6",
            {"--threshold", "0.7", "--channel", "alpha", "--blend", "0.6"}},
           {"threshold=auto:triangle&channel=rgb",
            {"--threshold", "auto:triangle", "--channel", "rgb"}}}) {
    const std::string output = folder_.Path("out" + fs::path(input).extension().string());
    std::vector<std::string> command{"render", input, "-o", output};
    command.insert(command.end(), args.begin(), args.end());
    const ToolResult tool = RunTool(Tool(), command);
    ASSERT_EQ(tool.status, 0) << tool.err;
    const auto shown = preview.Get("/render?" + query);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->status, 200) << shown->body;
    EXPECT_EQ(shown->Header("Content-Type"), "image/png");
    const bool blended = query.find("blend=") != std::string::npos;
    EXPECT_TRUE(shown->body == ShownPng(ReadImage(output, {}).frame, blended)) << query;
  }
  const auto source = preview.Get("/source");
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->body == ShownPng(ReadImage(input, {}).frame, true));
}

INSTANTIATE_TEST_SUITE_P(Depths, PreviewRenderTest, ::testing::ValuesIn(kDepths), CaseName());

TEST_F(PreviewTest, FramesAreShownClippedToOneAndScaledFrom16Bit) {
  qz::io::Frame floats(qz::io::PixelType::kFloat, 4, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  floats.At<qz::io::PixelFloat>(0, 0) = {1.0f, -0.5f, 0.5f, 2.0f};
  floats.At<qz::io::PixelFloat>(1, 0) = {nan, std::numeric_limits<float>::infinity(), 0.25f, 0.0f};
  floats.At<qz::io::PixelFloat>(2, 0) = {0.0f, 1.0f, 0.999f, 0.001f};
  floats.At<qz::io::PixelFloat>(3, 0) = {-0.0f, -std::numeric_limits<float>::infinity(), 1e-30f,
                                         0.5f};
  qz::io::Frame shorts(qz::io::PixelType::k16, 4, 1);
  shorts.At<qz::io::Pixel16>(0, 0) = {32768, 0, 16384, 65535};
  shorts.At<qz::io::Pixel16>(1, 0) = {1, 64, 65, 32767};
  shorts.At<qz::io::Pixel16>(2, 0) = {32768, 32768, 32768, 32768};
  shorts.At<qz::io::Pixel16>(3, 0) = {0, 0, 0, 0};
  const std::vector<uint8_t> expected[] = {
      {0, 128, 255, 255, 255, 64, 0, 0, 255, 255, 0, 0, 0, 0, 128, 0},  // float, RGBA
      {0, 128, 255, 255, 0, 1, 255, 0, 255, 255, 255, 255, 0, 0, 0, 0},  // 16-bit, RGBA
  };
  const qz::io::Frame* frames[] = {&floats, &shorts};
  for (int i = 0; i < 2; ++i) {
    const std::string path = folder_.Path("shown.png");
    std::ofstream(path, std::ios::binary) << ShownPng(*frames[i]);
    const qz::io::Frame shown = ReadImage(path, {}).frame;
    ASSERT_EQ(shown.type(), qz::io::PixelType::k8);
    std::vector<uint8_t> rgba;
    for (int64_t x = 0; x < 4; ++x) {
      const qz::io::Pixel8& p = shown.At<qz::io::Pixel8>(x, 0);
      rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
    }
    EXPECT_EQ(rgba, expected[i]) << (i ? "16-bit" : "float");
  }
}

TEST_F(PreviewTest, HistogramPanelCountsAlongTheSliderAndOutsideIt) {
  RunningPreview preview({WriteTestFrame(folder_, "in.exr", TypeDesc::FLOAT)});
  const auto result = preview.Get("/histogram?channel=rgb");
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200) << result->body;
  const auto panel = nlohmann::json::parse(result->body);
  const qz::io::Frame frame = ReadImage(folder_.Path("in.exr"), {}).frame;
  uint64_t inside = 0, outside = 0;
  for (int64_t y = 0; y < frame.height(); ++y)
    for (int64_t x = 0; x < frame.width(); ++x) {
      const qz::io::PixelFloat& p = frame.At<qz::io::PixelFloat>(x, y);
      for (const float v : {p.red, p.green, p.blue}) ++(v >= 0 && v <= 1 ? inside : outside);
    }
  uint64_t columns = 0;
  for (const uint64_t count : panel["columns"]) columns += count;
  EXPECT_EQ(panel["columns"].size(), size_t(kHistogramColumns));
  EXPECT_EQ(columns, inside);
  EXPECT_EQ(panel["outside"], outside);
  EXPECT_GT(outside, 0u);

  // At 8-bit a column is a level: a frame of one grey level fills one column, and both methods
  // put the threshold at that level's slider value or next to it.
  qz::io::Image input = ReadImage(input_, {});
  MeasureHistogram grey = HistogramOf(WorldOver(input.frame), qz::effect::Channel::kAlpha);
  grey.counts.assign(256, 0);
  grey.counts[100] = 10;
  grey.counts[200] = 30;
  const nlohmann::json levels = HistogramPanelJson(grey);
  EXPECT_EQ(levels["columns"][100], 10u);
  EXPECT_EQ(levels["columns"][200], 30u);
  const double otsu = levels["otsu"]["value"];
  EXPECT_FALSE(levels["otsu"]["clamped"]) << "every 8-bit level is one the slider reaches";
  EXPECT_GT(otsu, 100.0 / 256);
  EXPECT_LE(otsu, 200.0 / 256);
  EXPECT_EQ(std::round(otsu * 65536) / 65536.0, otsu) << "a slider value, exactly";
}

// A sequence's automatic thresholds, over windows and the whole sequence, and a ramp: each frame
// the preview renders is the tool's frame, and the levels along the scrubber are the tool's.
TEST_F(PreviewTest, SequenceThresholdsAreTheToolsOwn) {
  for (const auto& [frame, blend] : {std::pair{1, "0"}, {2, "0.5"}, {3, "0.9"}}) {
    const ToolResult made = RunTool(Tool(), {"render", input_, "-o", folder_.Path("seq." +
                                             std::to_string(frame) + ".png"),
                                             "--threshold", "0.2", "--blend", blend});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  const std::string pattern = folder_.Path("seq.#.png");
  RunningPreview preview({pattern, FrameRange{1, 3}});
  for (const auto& [query, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"threshold=auto", {"--threshold", "auto"}},
           {"threshold=auto:otsu&over=window:2", {"--threshold", "auto", "--auto-over", "window:2"}},
           {"threshold=auto:percentile:30&over=frame",
            {"--threshold", "auto:percentile:30", "--auto-over", "frame"}},
           {"threshold=0.2:0.8", {"--threshold", "0.2:0.8"}}}) {
    const std::string report = folder_.Path("report.json");
    std::vector<std::string> command{"render", pattern, "-o", folder_.Path("out.#.png"),
                                     "--frames", "1-3"};
    command.insert(command.end(), args.begin(), args.end());
    if (query.starts_with("threshold=auto")) command.insert(command.end(), {"--report", report});
    const ToolResult tool = RunTool(Tool(), command);
    ASSERT_EQ(tool.status, 0) << tool.err;
    for (int frame = 1; frame <= 3; ++frame) {
      const auto shown = preview.Get("/render?" + query + "&frame=" + std::to_string(frame));
      ASSERT_TRUE(shown);
      ASSERT_EQ(shown->status, 200) << shown->body;
      EXPECT_TRUE(shown->body ==
                  ShownPng(ReadImage(folder_.Path("out." + std::to_string(frame) + ".png"), {})
                               .frame))
          << query << " frame " << frame;
    }
    if (!query.starts_with("threshold=auto")) continue;
    const auto levels = preview.Get("/levels?" + query);
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->status, 200) << levels->body;
    const auto values = nlohmann::json::parse(levels->body);
    const auto written = nlohmann::json::parse(std::ifstream(report))["frames"];
    ASSERT_EQ(values.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(std::lround(values[i].get<double>() * 65536), written[i]["slider_16_16"])
          << query << " frame " << i + 1;
  }
}

// The page's Render button: the command's render runs in the server, its progress reaches the
// whole, and the file written is the tool's; a render that fails says so with its messages.
TEST_F(PreviewTest, RenderFilesRunsTheCommandShown) {
  PreviewSession session({input_});
  PreviewRoutes routes(session, "token", Tool());
  const auto ask = [&](const char* method) {
    PreviewRequest request;
    request.method = method;
    request.path = "/render-files";
    request.query = {{"threshold", "0.3"}, {"invert", "1"}, {"token", "token"}};
    const PreviewResponse response = routes.Answer(request);
    EXPECT_EQ(response.status, 200) << response.body;
    return nlohmann::json::parse(response.body);
  };
  const auto finish = [&] {
    nlohmann::json status = ask("POST");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (status["running"] && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      status = ask("GET");
    }
    return status;
  };
  const std::string output = folder_.Path("in-threshold.png");
  const nlohmann::json done = finish();
  EXPECT_EQ(done["exit_status"], 0) << done["messages"];
  EXPECT_EQ(done["done"], 1);
  EXPECT_EQ(done["total"], 1);
  EXPECT_EQ(done["output"], output);
  const ToolResult tool = RunTool(Tool(), {"render", input_, "-o", folder_.Path("tool.png"),
                                           "--threshold", "0.3", "--invert"});
  ASSERT_EQ(tool.status, 0) << tool.err;
  EXPECT_EQ(PixelsOf(ReadImage(output, {}).frame),
            PixelsOf(ReadImage(folder_.Path("tool.png"), {}).frame));

  fs::remove(output);
  fs::create_directory(output);  // the output's name taken by a folder
  const nlohmann::json failed = finish();
  EXPECT_NE(failed["exit_status"], 0);
  EXPECT_EQ(failed["done"], 0);
  EXPECT_NE(failed["messages"].get<std::string>().find("in-threshold.png"), std::string::npos)
      << failed["messages"];
}

TEST_F(PreviewTest, APortInUseIsAClearError) {
  RunningPreview first({input_});
  PreviewSession session({input_});
  PreviewServer second(session, NewAccessToken());
  try {
    second.Bind(first.port());
    FAIL() << "bound a port in use";
  } catch (const qz::ToolError& e) {
    EXPECT_EQ(std::string(e.what()), "--port " + std::to_string(first.port()) +
                                         ": cannot listen on 127.0.0.1:" +
                                         std::to_string(first.port()) +
                                         "; the port is in use or not allowed; give another");
  }
}

TEST_F(PreviewTest, BadInputsAreReportedAtStart) {
  fs::create_directory(folder_.Path("folder"));
  std::ofstream(folder_.Path("text.png")) << "not a picture";
  const struct {
    std::vector<std::string> args;
    std::string message;
    int status;
  } cases[] = {
      {{folder_.Path("missing.png")}, folder_.Path("missing.png") + ": no such file", 1},
      {{folder_.Path("folder")}, folder_.Path("folder") + ": not a file", 1},
      {{folder_.Path("text.png")}, folder_.Path("text.png") + ": cannot read", 1},
      {{folder_.Path("in.####.png")}, "holds a frame pattern; give --frames FIRST-LAST", 2},
      {{input_, "--frames", "1-3"}, "--frames: the input " + input_ + " holds no frame pattern", 2},
      {{folder_.Path("in.####.png"), "--frames", "1-2"},
       "frame 1: " + folder_.Path("in.0001.png") + ": no such file", 1},
      {{input_, "--plugin", input_}, input_, 1},
      {{input_, "--port", "65536"}, "--port", 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"preview"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult result = RunTool(Tool(), args);
    EXPECT_EQ(result.status, c.status) << c.args.front() << "\n" << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.message << "\n" << result.err;
    EXPECT_EQ(result.out, "") << c.args.front();
  }
}

// A free port of 127.0.0.1: taken from the system, then let go for the tool; 0 if none is.
int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                     getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(probe);
  return bound ? ntohs(address.sin_port) : 0;
}

// The answer to GET / from a tool starting to serve on `port`, once it listens, within 20 s.
std::optional<HttpAnswer> FirstAnswer(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::optional<HttpAnswer> answer = Fetch(port, "/");
  while (!answer && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    answer = Fetch(port, "/");
  }
  return answer;
}

TEST_F(PreviewTest, CtrlCStopsTheToolCleanlyWithAClientConnected) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  ToolProcess tool(Tool(), {"preview", input_, "--port", std::to_string(port)});
  const std::optional<HttpAnswer> answer = FirstAnswer(port);
  ASSERT_TRUE(answer) << "the tool never listened";
  EXPECT_EQ(answer->status, 403);
  // A client halfway through a head, which the stop must not wait for.
  LoopbackSocket slow(port);
  slow.Send("GET / HTTP/1.1\r\n");
  tool.Signal(SIGINT);
  const ToolResult result = tool.Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Open http://127.0.0.1:" + std::to_string(port) + "/?token="),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err, "qz-threshold: preview stopped\n");
}

// The preview process's resident memory.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

struct HeadCase {
  const char* name;
  int fields;          // headers beyond Host and Connection
  size_t field_bytes;  // the value of each
  size_t padding;      // bytes of a query value in the target
  int status;
};

// Against the default limits: 100 headers, 16 KiB of head.
constexpr HeadCase kHeads[] = {
    {"HeadersAtTheLimit", 98, 8, 0, 200},
    {"OneHeaderTooMany", 99, 8, 0, 431},
    {"ThousandsOfHeaders", 5000, 1, 0, 431},
    {"BytesNearTheLimit", 1, 15000, 0, 200},
    {"OneLongHeader", 1, 17000, 0, 431},
    {"LongTarget", 0, 0, 17000, 431},
};

class PreviewHeadTest : public PreviewTest, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(PreviewHeadTest, IsAnsweredWithinTheLimits) {
  RunningPreview preview({input_});
  std::vector<std::pair<std::string, std::string>> fields;
  for (int i = 0; i < GetParam().fields; ++i)
    fields.emplace_back("X-Field-" + std::to_string(i), std::string(GetParam().field_bytes, 'v'));
  const auto answer = Fetch(
      preview.port(),
      preview.WithToken("/info?padding=" + std::string(GetParam().padding, 'p')), fields);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, GetParam().status) << answer->body;
}

INSTANTIATE_TEST_SUITE_P(Heads, PreviewHeadTest, ::testing::ValuesIn(kHeads), CaseName());

// Heads that never end, from many clients at once: each is answered 431 once it passes the
// limit, the rest of what it sends is read and dropped, and the server holds no more memory
// than a few heads' worth.
TEST_F(PreviewTest, EndlessHeadsAreRefusedAndHoldNoMemory) {
  RunningPreview preview({input_});
  std::string filler;
  while (filler.size() < 64 * 1024) filler += "X-Filler: 0123456789abcdef\r\n";
  constexpr int kClients = 8, kHeadsEach = 4;
  constexpr size_t kHeadBytes = 4 << 20;  // 128 MiB in all
  const size_t before = ResidentBytes();
  std::atomic<int> refused{0};
  std::vector<size_t> peaks(kClients);  // while every client's head is sent and not yet answered
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] {
      for (int head = 0; head < kHeadsEach; ++head) {
        LoopbackSocket connection(preview.port());
        bool open = connection.Send("GET /info HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(preview.port()) + "\r\n");
        for (size_t sent = 0; open && sent < kHeadBytes; sent += filler.size())
          open = connection.Send(filler);
        peaks[i] = std::max(peaks[i], ResidentBytes());
        if (connection.ReadToEnd().starts_with("HTTP/1.1 431 ")) ++refused;
      }
    });
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(refused, kClients * kHeadsEach);
  if (!kSanitized) {  // whose shadow memory and quarantine grow with every thread and allocation
    EXPECT_LT(*std::max_element(peaks.begin(), peaks.end()), before + (16 << 20));
    EXPECT_LT(ResidentBytes(), before + (16 << 20));
  }
  EXPECT_EQ(preview.Get("/info")->status, 200);
}

// Connections that send nothing, or a head they never finish, three times as many as the
// strangers allowed and with one worker: the oldest are closed to make room, and the requests
// with the token are answered as if they were not there.
TEST_F(PreviewTest, SlowClientsCannotKeepOutTheToken) {
  PreviewLimits limits;
  limits.strangers = 8;
  limits.workers = 1;
  limits.head_deadline = std::chrono::seconds(60);
  RunningPreview preview({input_}, limits);
  const std::string head = RequestHead(preview.port(), preview.WithToken("/info"));
  std::vector<std::unique_ptr<LoopbackSocket>> slow;
  for (size_t i = 0; i < 3 * limits.strangers; ++i) {
    slow.push_back(std::make_unique<LoopbackSocket>(preview.port()));
    ASSERT_TRUE(slow.back()->connected());
    if (i % 3 == 1) slow.back()->Send("GET /info?tok");
    if (i % 3 == 2) slow.back()->Send(head.substr(0, head.size() - 2));
  }
  for (const char* path : {"/info", "/render", "/histogram", "/source", "/command"}) {
    const auto answer = preview.Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 200) << path;
  }
  EXPECT_TRUE(slow.front()->ClosedByServer());
}

// At exactly the limit: as many silent strangers as allowed stay open, until one more (here the
// connection of a request with the token, a stranger until its head arrives) closes the oldest
// of them, and only that one.
TEST_F(PreviewTest, TheStrangerPastTheLimitClosesOnlyTheOldest) {
  PreviewLimits limits;
  limits.strangers = 4;
  limits.head_deadline = std::chrono::seconds(60);
  RunningPreview preview({input_}, limits);
  std::vector<std::unique_ptr<LoopbackSocket>> silent;
  for (size_t i = 0; i < limits.strangers; ++i) {
    silent.push_back(std::make_unique<LoopbackSocket>(preview.port()));
    ASSERT_TRUE(silent.back()->connected());
  }
  // Answered after the server has taken every earlier connection, and closed what it closes.
  const auto answer = preview.Get("/info");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(silent.front()->ClosedByServer());
  for (size_t i = 1; i < silent.size(); ++i) EXPECT_FALSE(silent[i]->Readable()) << i;
}

// A client that sends a head one byte at a time, each byte in time for a per-read timeout, and
// one that sends nothing, are both cut off at the deadline for the whole head.
TEST_F(PreviewTest, AHeadNotWholeByTheDeadlineIsCutOff) {
  PreviewLimits limits;
  limits.head_deadline = std::chrono::milliseconds(300);
  RunningPreview preview({input_}, limits);
  LoopbackSocket idle(preview.port()), trickle(preview.port());
  const std::string head = RequestHead(preview.port(), preview.WithToken("/info"));
  size_t sent = 0;
  for (; sent < head.size() && !trickle.Readable(); ++sent) {  // the whole head would take 10 s
    if (!trickle.Send(head.substr(sent, 1))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(sent, head.size());
  EXPECT_TRUE(trickle.ClosedByServer());
  EXPECT_TRUE(idle.ClosedByServer());
}

// A stop with clients connected in every state (silent, halfway through a head, kept open after
// an answer) closes them all at once rather than waiting for any.
TEST_F(PreviewTest, StopClosesEveryConnectionAtOnce) {
  PreviewLimits limits;
  limits.head_deadline = std::chrono::seconds(60);
  RunningPreview preview({input_}, limits);
  LoopbackSocket silent(preview.port()), halfway(preview.port()), kept(preview.port());
  halfway.Send("GET /info HTTP/1.1\r\nHost: 127.0.0.1:");
  kept.Send(RequestHead(preview.port(), preview.WithToken("/info"), {}, true));
  ASSERT_TRUE(kept.ReadSome().starts_with("HTTP/1.1 200 "));
  const auto start = std::chrono::steady_clock::now();
  preview.Stop();
  // Far below the deadlines, which a stop that waited for a client would have to reach.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  for (LoopbackSocket* connection : {&silent, &halfway, &kept})
    EXPECT_TRUE(connection->ClosedByServer());
}

struct HostCase {
  const char* name;
  const char* host;  // PORT stands for the server's port; empty for no Host at all
  int status;
};

constexpr HostCase kHosts[] = {
    {"TheAddress", "127.0.0.1:PORT", 200},
    {"Localhost", "localhost:PORT", 200},
    {"LocalhostInCapitals", "LocalHost:PORT", 200},
    {"AnotherSite", "rebound.example:PORT", 403},
    {"AnotherSiteEndingInTheAddress", "example.127.0.0.1:PORT", 403},
    {"NoPort", "127.0.0.1", 403},
    {"AnotherPort", "127.0.0.1:1", 403},
    {"PortAndMore", "127.0.0.1:PORT.example", 403},
    {"AnotherLoopback", "[::1]:PORT", 403},
    {"NoHost", "", 403},
};

class PreviewHostTest : public PreviewTest, public ::testing::WithParamInterface<HostCase> {};

// Requests with the token, answered only when Host names the address printed: a page of another
// site that a rebound name has pointed here sends that site's name.
TEST_P(PreviewHostTest, IsAnsweredOnlyForThePrintedAddress) {
  RunningPreview preview({input_});
  std::string host = GetParam().host;
  if (const size_t at = host.find("PORT"); at != host.npos)
    host.replace(at, 4, std::to_string(preview.port()));
  const auto answer = Fetch(preview.port(), preview.WithToken("/info"), {{"Host", host}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, GetParam().status) << answer->body;
  if (GetParam().status == 403) {
    EXPECT_NE(answer->body.find("127.0.0.1:" + std::to_string(preview.port())), std::string::npos)
        << answer->body;
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, PreviewHostTest, ::testing::ValuesIn(kHosts), CaseName());


// `text` with PORT and TOKEN replaced by the server's.
std::string Filled(std::string text, const RunningPreview& preview) {
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"PORT",
                                                                        std::to_string(
                                                                            preview.port())},
                                    {"TOKEN", preview.token()}})
    for (size_t at; (at = text.find(mark)) != text.npos;) text.replace(at, mark.size(), value);
  return text;
}

struct FramingCase {
  const char* name;
  const char* head;  // after the request line's method; PORT and TOKEN stand for the server's
  int status;        // a refusal closes the connection
};

constexpr FramingCase kFramings[] = {
    {"TransferEncodingGzip",
     "/info?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
    {"GzipThenChunked",
     "/info?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nTransfer-Encoding: gzip, chunked\r\n"
     "\r\n0\r\n\r\n",
     501},
    {"ChunkedOnTwoLines",
     "/info?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nTransfer-Encoding: chunked\r\n"
     "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
     400},
    {"ChunkedAloneAndEmpty",
     "/info?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nTransfer-Encoding: chunked\r\n"
     "Connection: close\r\n\r\n0\r\n\r\n",
     200},
    {"TwoHostLines",
     "/info?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nHost: 127.0.0.1:PORT\r\n\r\n", 400},
    {"TwoHostLinesOneOfAnotherSite",
     "/info?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nHost: rebound.example:PORT\r\n\r\n",
     400},
    {"AbsoluteForm",
     "http://127.0.0.1:PORT/info?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
     "Connection: close\r\n\r\n",
     200},
    {"AbsoluteFormInCapitals",
     "HTTP://LocalHost:PORT/info?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
     "Connection: close\r\n\r\n",
     200},
    {"AbsoluteFormWithoutPath",
     "http://127.0.0.1:PORT?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
     "Connection: close\r\n\r\n",
     200},
    {"AbsoluteFormOverAnotherHost",  // whose Host a recipient ignores
     "http://127.0.0.1:PORT/info?token=TOKEN HTTP/1.1\r\nHost: rebound.example:PORT\r\n"
     "Connection: close\r\n\r\n",
     200},
    {"AbsoluteFormOfAnotherSite",
     "http://rebound.example:PORT/info?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n", 403},
    {"AbsoluteFormOfAnotherPort",
     "http://127.0.0.1:1/info?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n", 403},
    {"AbsoluteFormWithUserInfo",
     "http://me@127.0.0.1:PORT/info?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n", 403},
};

class PreviewFramingTest : public PreviewTest,
                           public ::testing::WithParamInterface<FramingCase> {};

// A request's framing as RFC 9112 has a server read it: a body whose end a transfer coding
// other than chunked alone would leave unknown, and more than one Host, are refused and the
// connection closed; a target in absolute form naming the preview is served as its path is.
TEST_P(PreviewFramingTest, IsReadAsTheRfcSays) {
  RunningPreview preview({input_});
  LoopbackSocket connection(preview.port());
  ASSERT_TRUE(connection.Send("GET " + Filled(GetParam().head, preview)));
  const std::string text = connection.ReadToEnd();
  const auto answer = ParseAnswer(text);
  ASSERT_TRUE(answer) << text;
  EXPECT_EQ(answer->status, GetParam().status) << answer->body;
  if (GetParam().status != 200) {
    EXPECT_TRUE(connection.ClosedByServer());
    EXPECT_EQ(answer->body.find(std::to_string(GetParam().status) + " "), 0u) << answer->body;
  }
}

INSTANTIATE_TEST_SUITE_P(Framings, PreviewFramingTest, ::testing::ValuesIn(kFramings),
                         CaseName());

// HEAD is answered with the head GET gets, Content-Length included, and nothing after it: the
// next answer on the connection follows the head at once.
TEST_F(PreviewTest, HeadGetsTheHeadAlone) {
  RunningPreview preview({input_});
  for (const std::string path : {"/render?threshold=0.3", "/info", "/", "/missing"}) {
    LoopbackSocket connection(preview.port());
    const std::string head = RequestHead(preview.port(), preview.WithToken(path), {}, true);
    ASSERT_TRUE(connection.Send("HEAD" + head.substr(3) +
                                RequestHead(preview.port(), preview.WithToken(path))));
    const std::string text = connection.ReadToEnd();
    const size_t end = text.find("\r\n\r\n");
    ASSERT_NE(end, text.npos) << text;
    const auto got = ParseAnswer(text.substr(end + 4));
    ASSERT_TRUE(got) << path << ": what follows the head is not the next answer\n" << text;
    const std::string length = "Content-Length: " + std::to_string(got->body.size()) + "\r\n";
    EXPECT_NE(text.substr(0, end + 2).find(length), std::string::npos) << path << "\n" << text;
    EXPECT_EQ(text.substr(0, 12), "HTTP/1.1 " + std::to_string(got->status)) << path;
  }
}

struct OriginCase {
  const char* name;
  const char* host;    // the address the request asks for
  const char* origin;  // empty for none
  const char* site;    // Sec-Fetch-Site, empty for none
  int status;          // of a render and of the Render button's POST
};

constexpr OriginCase kOrigins[] = {
    {"ThePagesOwn", "127.0.0.1:8123", "http://127.0.0.1:8123", "same-origin", 200},
    {"ThePagesOwnAtLocalhost", "localhost:8123", "http://localhost:8123", "same-origin", 200},
    {"NeitherGiven", "127.0.0.1:8123", "", "", 200},
    {"TypedIn", "127.0.0.1:8123", "", "none", 200},
    {"AnotherPort", "127.0.0.1:8123", "http://127.0.0.1:9000", "", 403},
    {"AnotherPortSameSite", "127.0.0.1:8123", "", "same-site", 403},
    {"AnotherSite", "127.0.0.1:8123", "", "cross-site", 403},
    {"AnotherSiteWithOurOrigin", "127.0.0.1:8123", "http://127.0.0.1:8123", "cross-site", 403},
    {"LocalhostAskingForTheAddress", "127.0.0.1:8123", "http://localhost:8123", "", 403},
    {"OpaqueOrigin", "127.0.0.1:8123", "null", "", 403},
    {"Https", "127.0.0.1:8123", "https://127.0.0.1:8123", "", 403},
};

class PreviewOriginTest : public PreviewTest, public ::testing::WithParamInterface<OriginCase> {};

// What renders, writes or reads the session answers only the preview's own page (or a request
// no page made); the page itself opens from any link. A refused Render writes nothing.
TEST_P(PreviewOriginTest, OnlyThePreviewsOwnPageRendersOrWrites) {
  PreviewSession session({input_});
  PreviewRoutes routes(session, "token", Tool());
  // `method` `path` with the case's headers, or with none but Host.
  const auto ask = [&](const char* method, const char* path, bool as_the_case = true) {
    PreviewRequest request;
    request.method = method;
    request.path = path;
    request.query = {{"token", "token"}};
    request.headers = {{"host", GetParam().host}};
    if (as_the_case && *GetParam().origin) request.headers["origin"] = GetParam().origin;
    if (as_the_case && *GetParam().site) request.headers["sec-fetch-site"] = GetParam().site;
    return routes.Answer(request);
  };
  EXPECT_EQ(ask("GET", "/").status, 200) << "a link opens the page";
  for (const char* path : {"/render", "/source", "/histogram", "/levels", "/command", "/info"}) {
    const PreviewResponse answer = ask("GET", path);
    EXPECT_EQ(answer.status, GetParam().status) << path << ": " << answer.body;
  }
  if (GetParam().status == 200) return;
  const PreviewResponse render = ask("POST", "/render-files");
  EXPECT_EQ(render.status, 403);
  const std::string_view site = GetParam().site;
  const std::string named(site.ends_with("-site") ? site : GetParam().origin);
  EXPECT_NE(render.body.find(named), std::string::npos) << render.body;
  const auto status = nlohmann::json::parse(ask("GET", "/render-files", false).body);
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["total"], 0);
  EXPECT_FALSE(fs::exists(folder_.Path("in-threshold.png")));
}

INSTANTIATE_TEST_SUITE_P(Origins, PreviewOriginTest, ::testing::ValuesIn(kOrigins), CaseName());

// Through the server: an Origin is compared with the address the request asks for, whatever the
// case of its Host.
TEST_F(PreviewTest, AnOriginIsComparedWithTheAddressAskedFor) {
  RunningPreview preview({input_});
  const std::string port = std::to_string(preview.port());
  for (const auto& [host, origin, status] :
       {std::tuple{"LocalHost:" + port, "http://localhost:" + port, 200},
        {"127.0.0.1:" + port, "http://127.0.0.1:" + port, 200},
        {"127.0.0.1:" + port, "http://127.0.0.1:1", 403}}) {
    const auto answer =
        Fetch(preview.port(), preview.WithToken("/render"), {{"Host", host}, {"Origin", origin}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status) << host << " " << origin << ": " << answer->body;
  }
}


// A browser that records what `ps` shows of it, what the file it is given holds, and the modes
// and owners of the file and its folder, then exits.
constexpr char kRecordingBrowser[] = R"(#!/bin/sh
file=${2#file://}
stat -c '%a %U' "${file%/*}" "$file" > "$RECORD.modes"
cat "$file" > "$RECORD.page"
tr '\0' ' ' < /proc/$$/cmdline > "$RECORD.part"
mv "$RECORD.part" "$RECORD.cmdline"
)";

// --open: the browser is given a file of the user's alone that sends it on to the address, so
// that the token never shows in its command line, and the file is gone once the preview stops.
TEST_F(PreviewTest, TheBrowserOpensThePageWithoutTheTokenOnItsCommandLine) {
  const std::string runtime = folder_.Path("runtime"), browser = folder_.Path("browser");
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  std::ofstream(browser) << kRecordingBrowser;
  fs::permissions(browser, fs::perms::owner_all);
  const std::string record = folder_.Path("record");
  setenv("RECORD", record.c_str(), 1);
  setenv("BROWSER", (browser + " --new-window %s").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ToolProcess tool(Tool(), {"preview", input_, "--open"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(record + ".cmdline") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tool.Signal(SIGINT);
  const ToolResult result = tool.Wait();
  for (const char* name : {"RECORD", "BROWSER", "XDG_RUNTIME_DIR"}) unsetenv(name);
  ASSERT_EQ(result.status, 0) << result.err;
  const size_t at = result.out.find("Open http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << result.out;
  const std::string address = result.out.substr(at + 5, result.out.find('\n', at) - at - 5);
  const std::string token = address.substr(address.find("token=") + 6);
  ASSERT_EQ(token.size(), 32u) << address;
  const auto read = [](const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  };
  const std::string command_line = read(record + ".cmdline");
  EXPECT_EQ(command_line.find(token), std::string::npos) << command_line;
  EXPECT_NE(command_line.find(" --new-window file://" + runtime + "/qz-threshold-"),
            std::string::npos)
      << command_line;
  EXPECT_NE(read(record + ".page").find("url=" + address + "\""), std::string::npos)
      << read(record + ".page");
  const std::string user = getpwuid(geteuid())->pw_name;
  EXPECT_EQ(read(record + ".modes"), "700 " + user + "\n600 " + user + "\n");
  EXPECT_TRUE(fs::is_empty(runtime)) << "the file and its folder are removed at the end";
}

// A browser that cannot start is said, with what to do instead, and the preview serves on,
// leaving no file behind.
TEST_F(PreviewTest, ABrowserThatCannotStartIsSaidAndThePreviewServesOn) {
  const std::string runtime = folder_.Path("runtime"), missing = folder_.Path("no-browser");
  fs::create_directory(runtime);
  setenv("BROWSER", missing.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const int port = FreePort();
  ASSERT_NE(port, 0);
  ToolProcess tool(Tool(), {"preview", input_, "--open", "--port", std::to_string(port)});
  const std::optional<HttpAnswer> answer = FirstAnswer(port);
  tool.Signal(SIGINT);
  const ToolResult result = tool.Wait();
  for (const char* name : {"BROWSER", "XDG_RUNTIME_DIR"}) unsetenv(name);
  ASSERT_TRUE(answer) << "the tool never listened";
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "qz-threshold: cannot start the browser, " + missing +
                            ": No such file or directory; open the address above\n"
                            "qz-threshold: preview stopped\n");
  EXPECT_TRUE(fs::is_empty(runtime));
}

// The preview's PNG: 8-bit RGBA at every depth, 16-bit values scaled, float clipped to 0..1.
TEST(PreviewPng, IsEightBitRgbaAtEveryDepth) {
  const std::string path =
      (fs::temp_directory_path() / ("qz-preview-" + std::to_string(getpid()) + ".png")).string();
  qz::io::Frame w16(qz::io::PixelType::k16, 2, 1);
  w16.At<qz::io::Pixel16>(0, 0) = {32768, 0, 16384, 32768};
  w16.At<qz::io::Pixel16>(1, 0) = {128, 129, 32767, 1};
  qz::io::Frame wf(qz::io::PixelType::kFloat, 2, 1);
  wf.At<qz::io::PixelFloat>(0, 0) = {1, -1, 0.5f, 2};
  wf.At<qz::io::PixelFloat>(1, 0) = {0, NAN, 1.0f / 255, INFINITY};
  const std::pair<const qz::io::Frame*, std::vector<uint8_t>> kCases[] = {
      {&w16, {0, 128, 255, 255, 1, 255, 0, 1}},  // RGBA order; 16-bit rounds to nearest
      {&wf, {0, 128, 255, 255, 0, 1, 255, 0}},
  };
  for (const auto& [frame, expected] : kCases) {
    const std::vector<uint8_t> png = EncodePreviewPng(*frame);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    const StoredImage s = ReadStored(path);
    EXPECT_EQ(s.format, TypeDesc::UINT8);
    EXPECT_EQ(s.names, (std::vector<std::string>{"R", "G", "B", "A"}));
    EXPECT_EQ(s.bytes, expected);
  }
  fs::remove(path);
}

}  // namespace
