#version 440
// A picture made k times smaller (by effects_reduce, one block before the
// full picture's start) brought back to full size: each pixel the bilinear
// mix of the four small pixels around its centre.
// Uniform block Blur (16 bytes): params = (k, small width, small height, 0).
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
    float k = float(max(blur.params.x, 1));
    ivec2 last = max(blur.params.yz - 1, ivec2(0));
    vec2 at = (vec2(p) + 0.5) / k + 0.5;
    vec2 below = floor(at);
    vec2 t = at - below;
    ivec2 a = clamp(ivec2(below), ivec2(0), last);
    ivec2 b = clamp(ivec2(below) + 1, ivec2(0), last);
    vec4 top = mix(texelFetch(src, ivec2(a.x, a.y), 0), texelFetch(src, ivec2(b.x, a.y), 0), t.x);
    vec4 bottom = mix(texelFetch(src, ivec2(a.x, b.y), 0), texelFetch(src, ivec2(b.x, b.y), 0), t.x);
    imageStore(dst, p, mix(top, bottom, t.y));
}
