#version 440
// Applies the smoothed guided-filter coefficients at full resolution and
// returns from cube roots to linear colour.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D ab;
layout(binding = 1) uniform sampler2D guide;
layout(binding = 2, rgba32f) writeonly uniform image2D dst;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    ivec2 halfSize = textureSize(ab, 0);
    float sx = clamp((float(p.x) - 0.5) / 2.0, 0.0, float(halfSize.x - 1));
    float sy = clamp((float(p.y) - 0.5) / 2.0, 0.0, float(halfSize.y - 1));
    int x0 = int(floor(sx));
    int y0 = int(floor(sy));
    int x1 = min(x0 + 1, halfSize.x - 1);
    int y1 = min(y0 + 1, halfSize.y - 1);
    float fx = sx - float(x0);
    float fy = sy - float(y0);
    vec4 k00 = texelFetch(ab, ivec2(x0, y0), 0);
    vec4 k01 = texelFetch(ab, ivec2(x0, y1), 0);
    vec4 top = k00 + (texelFetch(ab, ivec2(x1, y0), 0) - k00) * fx;
    vec4 bottom = k01 + (texelFetch(ab, ivec2(x1, y1), 0) - k01) * fx;
    vec4 k = top + (bottom - top) * fy;
    float i = texelFetch(guide, p, 0).x;
    float r3 = i + (k.x * i + k.y);
    float b3 = i + (k.z * i + k.w);
    float g3 = (i - 0.2627 * r3 - 0.0593 * b3) / 0.678;
    imageStore(dst, p, vec4(r3 * r3 * r3, g3 * g3 * g3, b3 * b3 * b3, 1.0));
}
