#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/cpu/RowTransfer.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "platform/ScalarMaths.h"
#include "shaders/cpu/RowTransfer.h"
#include "shaders/cpu/SimdMath-inl.h"

#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace compute::rows::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace sm = compute::simd::HWY_NAMESPACE;

// pow(x, y) for x > 0 as exp2(y log2 x), with the shared vector maths.
template <class D, class V> HWY_INLINE V positivePow(D d, V x, float y)
{
    return sm::Exp2(d, hn::Mul(sm::Log2(d, x), hn::Set(d, y)));
}

HWY_ATTR void SrgbEncodeRow(float *v, std::size_t count)
{
    const hn::ScalableTag<float> d;
    const std::size_t n = hn::Lanes(d);
    const auto tiny = hn::Set(d, 1e-30f);
    std::size_t i = 0;
    for (; i + n <= count; i += n) {
        const auto x = hn::LoadU(d, v + i);
        const auto a = hn::Abs(x);
        const auto e = sm::SrgbEncodeFrom(d, a, positivePow(d, hn::Max(a, tiny), 1.0f / 2.4f));
        hn::StoreU(hn::CopySign(e, x), d, v + i);
    }
    for (; i < count; ++i) {
        const float a = std::abs(v[i]);
        const float e = maths::srgbEncode(a);
        v[i] = std::copysign(e, v[i]);
    }
}

HWY_ATTR void SrgbDecodeRow(float *v, std::size_t count)
{
    const hn::ScalableTag<float> d;
    const std::size_t n = hn::Lanes(d);
    const auto scale = hn::Set(d, 1.0f / 1.055f), offset = hn::Set(d, 0.055f / 1.055f);
    std::size_t i = 0;
    for (; i + n <= count; i += n) {
        const auto x = hn::LoadU(d, v + i);
        const auto a = hn::Abs(x);
        const auto e = sm::SrgbDecodeFrom(d, a, positivePow(d, hn::MulAdd(a, scale, offset), 2.4f));
        hn::StoreU(hn::CopySign(e, x), d, v + i);
    }
    for (; i < count; ++i) {
        const float a = std::abs(v[i]);
        const float e = maths::srgbDecode(a);
        v[i] = std::copysign(e, v[i]);
    }
}

HWY_ATTR void PowerRow(float *v, std::size_t count, float exponent)
{
    const hn::ScalableTag<float> d;
    const std::size_t n = hn::Lanes(d);
    const auto tiny = hn::Set(d, 1e-30f);
    std::size_t i = 0;
    for (; i + n <= count; i += n) {
        const auto x = hn::LoadU(d, v + i);
        const auto p = positivePow(d, hn::Max(x, tiny), exponent);
        hn::StoreU(hn::IfThenZeroElse(hn::Le(x, hn::Zero(d)), p), d, v + i);
    }
    for (; i < count; ++i)
        v[i] = v[i] > 0.0f ? std::pow(v[i], exponent) : 0.0f;
}

// v = 2^(v scale).
HWY_ATTR void ExpRow(float *v, std::size_t count, float scale)
{
    const hn::ScalableTag<float> d;
    const std::size_t n = hn::Lanes(d);
    const auto k = hn::Set(d, scale);
    std::size_t i = 0;
    for (; i + n <= count; i += n)
        hn::StoreU(sm::Exp2(d, hn::Mul(hn::LoadU(d, v + i), k)), d, v + i);
    for (; i < count; ++i)
        v[i] = std::exp2(v[i] * scale);
}

} // namespace compute::rows::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::rows {

HWY_EXPORT(SrgbEncodeRow);
HWY_EXPORT(SrgbDecodeRow);
HWY_EXPORT(PowerRow);
HWY_EXPORT(ExpRow);

void srgbEncode(float *v, std::size_t count)
{
    HWY_DYNAMIC_DISPATCH(SrgbEncodeRow)(v, count);
}

void srgbDecode(float *v, std::size_t count)
{
    HWY_DYNAMIC_DISPATCH(SrgbDecodeRow)(v, count);
}

void power(float *v, std::size_t count, float exponent)
{
    HWY_DYNAMIC_DISPATCH(PowerRow)(v, count, exponent);
}

void exp(float *v, std::size_t count)
{
    HWY_DYNAMIC_DISPATCH(ExpRow)(v, count, 1.4426950408889634f);
}

void exp2(float *v, std::size_t count)
{
    HWY_DYNAMIC_DISPATCH(ExpRow)(v, count, 1.0f);
}

} // namespace compute::rows
#endif // HWY_ONCE
