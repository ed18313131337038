#include "picture_defaults.h"

namespace kzd {

KZDPictureTiming DefaultTiming(std::int32_t width, std::int32_t height) {
  KZDPictureTiming timing{};
  timing.field_order = KZD_FIELD_ORDER_TOP_FIRST;
  const bool ntsc = width == 720 && (height == 486 || height == 480);
  const bool pal = width == 720 && height == 576;
  timing.rate_num = ntsc ? 30000 : 25;
  timing.rate_den = ntsc ? 1001 : 1;
  timing.sar_num = ntsc ? 10 : pal ? 12 : 1;
  timing.sar_den = ntsc || pal ? 11 : 1;
  return timing;
}

KZDPictureTiming TimingOrDefaults(const KZDPictureTiming& stored, std::int32_t width, std::int32_t height) {
  KZDPictureTiming timing = DefaultTiming(width, height);
  if (stored.rate_num != 0 && stored.rate_den != 0) {
    timing.rate_num = stored.rate_num;
    timing.rate_den = stored.rate_den;
  }
  if (stored.sar_num != 0 && stored.sar_den != 0) {
    timing.sar_num = stored.sar_num;
    timing.sar_den = stored.sar_den;
  }
  if (stored.field_order != KZD_FIELD_ORDER_UNSET) {
    timing.field_order = stored.field_order;
  }
  return timing;
}

}  // namespace kzd
