// Pictures turned upright as ffmpeg's command line turns them by default,
// by the display matrix their stream carries (a phone's clip, shot held
// sideways), and converted to BGRA by the same filters, so that the frames
// are the ones its BGRA pipe gives.
#ifndef KZD_TOOL_UPRIGHT_H
#define KZD_TOOL_UPRIGHT_H

#include <cstdint>
#include <string>

#include "support/libav.h"

struct AVFilterContext;
struct AVFilterGraph;

namespace kzd_tool {

// What a display matrix asks for: ffmpeg's filters that do it
// ("transpose=clock", "hflip,vflip"), and the same in words for the
// summary; no filters for a matrix that shows the pictures as coded.
struct Turn {
  std::string filters;
  std::string said;
  bool swaps_sides = false;  // a quarter turn: width and height trade places
};
// `matrix` may be null: no matrix, no turn.
Turn TurnOf(const std::int32_t* matrix);

// The filters of a Turn, then the conversion to BGRA, as one graph of
// ffmpeg's filters, remade when the pictures' format changes.
class UprightPictures {
 public:
  explicit UprightPictures(std::string filters) : filters_(std::move(filters)) {}
  ~UprightPictures();
  UprightPictures(const UprightPictures&) = delete;
  UprightPictures& operator=(const UprightPictures&) = delete;

  // `in` turned and in BGRA, top-down, valid until the next call. Throws
  // Failure, naming `name`, where the filters cannot take it.
  const AVFrame& Convert(const AVFrame& in, const std::string& name);

 private:
  void Build(const AVFrame& like, const std::string& name);
  void Free();

  std::string filters_;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int format_ = -1;  // the pictures' that the graph was made for
  Frame out_ = AllocateFrame();
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_UPRIGHT_H
