#include "commands/frame_sink.h"

#include "commands/plugin.h"
#include "kzd_last_error.h"
#include "kzd_writer.h"

namespace kzd_tool {
namespace {

std::string SizeArguments(const std::string& name, std::int32_t width, std::int32_t height, int depth) {
  return name + ", " + std::to_string(width) + ", " + std::to_string(height) + ", " + std::to_string(depth);
}

class PluginSink : public FrameSink {
 public:
  explicit PluginSink(const std::string& path) : plugin_(path.empty() ? Plugin::DefaultPath() : path) {}

  bool stores_timing() const override { return plugin_.set_timing != nullptr; }

  std::string Open(std::string& name, std::int32_t width, std::int32_t height, int depth) override {
    width_ = width;
    height_ = height;
    if (plugin_.open(name.data(), width, height, depth) == 1) {
      return "";
    }
    return "VTOpen(" + SizeArguments(name, width, height, depth) + ") failed" + plugin_.WriterReason();
  }

  std::string SetTiming(const std::string& name, const KZDPictureTiming& timing) override {
    return plugin_.set_timing(name.c_str(), &timing) == 1
               ? ""
               : "storing the picture timing failed" + plugin_.WriterReason();
  }

  std::string Write(std::string& name, std::uint32_t tag, std::uint8_t* frame) override {
    return plugin_.write(name.data(), tag, width_, height_, frame) == 1
               ? ""
               : "VTWrite failed" + plugin_.WriteFailureReason(width_, height_);
  }

  std::string Close(std::string& name) override {
    return plugin_.close(name.data()) == 1 ? "" : "VTClose failed" + plugin_.WriterReason();
  }

 private:
  Plugin plugin_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

// ": " and the writer's reason for its last failure, "" when it gave none.
std::string WriterReason() {
  const char* reason = KZDLastError();
  return reason != nullptr && *reason != '\0' ? std::string(": ") + reason : "";
}

class WriterSink : public FrameSink {
 public:
  bool stores_timing() const override { return true; }

  std::string Open(std::string& name, std::int32_t width, std::int32_t height, int depth) override {
    width_ = width;
    height_ = height;
    return BuildKZDFile(name.data(), width, height, true, depth == 32, false)
               ? ""
               : "BuildKZDFile(" + SizeArguments(name, width, height, depth) + ") failed" + WriterReason();
  }

  std::string SetTiming(const std::string& name, const KZDPictureTiming& timing) override {
    return SetKZDPictureTiming(name.c_str(), &timing) == 1
               ? ""
               : "storing the picture timing failed" + WriterReason();
  }

  // The planes in the file's order; the writer takes the odd field first.
  std::string Write(std::string& name, std::uint32_t tag, std::uint8_t* frame) override {
    const FieldPlanes planes = FieldPlanesOf(frame, width_, height_);
    return WriteKZDFile(name.data(), tag, planes.odd_video, planes.even_video, planes.even_alpha,
                        planes.odd_alpha, nullptr, false)
               ? ""
               : "WriteKZDFile failed" + WriterReason();
  }

  std::string Close(std::string& name) override {
    return CloseKZDFile(name.data()) ? "" : "CloseKZDFile failed" + WriterReason();
  }

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> OpenSink(FrameLayout layout, const std::string& plugin_path) {
  if (layout == FrameLayout::kFields) {
    return std::make_unique<WriterSink>();
  }
  return std::make_unique<PluginSink>(plugin_path);
}

}  // namespace kzd_tool
