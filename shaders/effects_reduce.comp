#version 440
// A picture made k times smaller for a wide blur: each pixel the mean of a
// k x k block of the source, positions clamped to its edges as the blur
// clamps them. The small picture starts one block before the source, so a
// blur of it carries the source's edges as a blur at full size would.
// Uniform block Blur (16 bytes): params = (k, source width, source height, 0).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
#endif
layout(std140, binding = 2) uniform Blur {
    ivec4 params;
} blur;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    int k = max(blur.params.x, 1);
    ivec2 last = max(blur.params.yz - 1, ivec2(0));
    ivec2 lo = (p - 1) * k;
    vec4 sum = vec4(0.0);
    for (int y = lo.y; y < lo.y + k; ++y) {
        vec4 row = vec4(0.0);
        for (int x = lo.x; x < lo.x + k; ++x)
            row += texelFetch(src, clamp(ivec2(x, y), ivec2(0), last), 0);
        sum += row;
    }
    imageStore(dst, p, sum / float(k * k));
}
