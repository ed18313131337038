#include "support/libav.h"

#include <new>

namespace kzd_tool {

Frame AllocateFrame() {
  Frame frame(av_frame_alloc());
  if (!frame) {
    throw std::bad_alloc();
  }
  return frame;
}

Packet AllocatePacket() {
  Packet packet(av_packet_alloc());
  if (!packet) {
    throw std::bad_alloc();
  }
  return packet;
}

}  // namespace kzd_tool
