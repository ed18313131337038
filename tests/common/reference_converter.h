// An exact model of the plug-in's line conversion, for checking it and any
// faster variant of it.
#ifndef WIRLO_TESTS_REFERENCE_CONVERTER_H
#define WIRLO_TESTS_REFERENCE_CONVERTER_H

#include <cstdint>

namespace wirlo_test {

// Same contract as wirlo::ConvertLine422 (whole pixel pairs of blue, green,
// red in; Cb, Y0, Cr, Y1 out; a width below 2 touches nothing), computed in
// exact integer arithmetic rather than in double precision: every product
// and sum is an int64 multiple of a power of two, so the floor is exact.
void ReferenceConvertLine422Exact(std::uint8_t* dst, const std::uint8_t* src, std::int32_t width);

}  // namespace wirlo_test

#endif  // WIRLO_TESTS_REFERENCE_CONVERTER_H
