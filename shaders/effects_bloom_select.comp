#version 440
// Bloom selection: the picture in sRGB-encoded values, premultiplied by how
// far its Rec.601 luma lies between the low and high thresholds; the mask is
// kept in alpha. Uniform block Effect (48 bytes): a = (low, high, 0, 0).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
#endif
layout(std140, binding = 2) uniform Effect {
    vec4 a;
    vec4 b;
    ivec4 flags;
} effect;

float toSRGB(float v)
{
    float a = abs(v);
    float e = a <= 0.0031308 ? 12.92 * a : 1.055 * pow(a, 1.0 / 2.4) - 0.055;
    return v < 0.0 ? -e : e;
}

float ramp(float x, float t0, float t1)
{
    return clamp((x - t0) / max(t1 - t0, 0.0001), 0.0, 1.0);
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 lin = texelFetch(src, p, 0).rgb;
    vec3 s = vec3(toSRGB(lin.r), toSRGB(lin.g), toSRGB(lin.b));
    float m = ramp(dot(s, vec3(0.299, 0.587, 0.114)), effect.a.x, effect.a.y);
    imageStore(dst, p, vec4(s * m, m));
}
