#include "kzd_picture_defaults.h"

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

KZDPictureTiming Overridden(const KZDPictureTiming& base, const KZDPictureTiming& over) {
  KZDPictureTiming timing = base;
  if (over.rate_num != 0) {
    timing.rate_num = over.rate_num;
    timing.rate_den = over.rate_den;
  }
  if (over.sar_num != 0) {
    timing.sar_num = over.sar_num;
    timing.sar_den = over.sar_den;
  }
  if (over.field_order != KZD_FIELD_ORDER_UNSET) {
    timing.field_order = over.field_order;
  }
  return timing;
}

KZDPictureTiming TimingOrDefaults(const KZDPictureTiming& stored, std::int32_t width, std::int32_t height) {
  return Overridden(DefaultTiming(width, height), stored);
}

}  // namespace kzd
