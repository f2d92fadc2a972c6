#version 440
// Resamples the source into the output geometry with a Catmull-Rom cubic,
// clamped to the four nearest texels so the cubic cannot overshoot.
// Uniform block Shape (48 bytes): columns (2 x 2 output-to-source matrix,
// first column xy, second zw), offsetSize (xy source offset, zw shape size),
// shaped (not read here).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
#endif

layout(std140, binding = 2) uniform Shape {
    vec4 columns;
    vec4 offsetSize;
    ivec4 shaped;
} shape;

vec4 weightsOf(float t)
{
    float t2 = t * t, t3 = t2 * t;
    return 0.5 * vec4(-t3 + 2.0 * t2 - t, 3.0 * t3 - 5.0 * t2 + 2.0, -3.0 * t3 + 4.0 * t2 + t, t3 - t2);
}

void main()
{
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(dst))))
        return;
    ivec2 last = textureSize(src, 0) - 1;
    vec2 o = vec2(g) + 0.5;
    vec2 p = shape.columns.xy * o.x + shape.columns.zw * o.y + shape.offsetSize.xy - 0.5;
    vec2 snapped = floor(p + 0.5);
    if (all(lessThanEqual(abs(p - snapped), vec2(0.001))))
        p = snapped;
    vec2 f = floor(p);
    vec2 t = p - f;
    vec4 wx = weightsOf(t.x), wy = weightsOf(t.y);
    ivec2 base = ivec2(f);

    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j) {
        vec4 row = vec4(0.0);
        for (int i = 0; i < 4; ++i)
            row += wx[i] * texelFetch(src, clamp(base + ivec2(i - 1, j - 1), ivec2(0), last), 0);
        sum += wy[j] * row;
    }
    vec4 n00 = texelFetch(src, clamp(base, ivec2(0), last), 0);
    vec4 n10 = texelFetch(src, clamp(base + ivec2(1, 0), ivec2(0), last), 0);
    vec4 n01 = texelFetch(src, clamp(base + ivec2(0, 1), ivec2(0), last), 0);
    vec4 n11 = texelFetch(src, clamp(base + ivec2(1, 1), ivec2(0), last), 0);
    vec3 lo = min(min(n00.rgb, n10.rgb), min(n01.rgb, n11.rgb));
    vec3 hi = max(max(n00.rgb, n10.rgb), max(n01.rgb, n11.rgb));
    imageStore(dst, g, vec4(clamp(sum.rgb, lo, hi), 1.0));
}
