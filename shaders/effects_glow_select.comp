#version 440
// Glow selection: linear light weighted by how far its display-encoded
// Rec.709 luma lies between the threshold and a.y. Uniform block Effect
// (48 bytes): a = (threshold, 1, 0, 0).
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

float encode(float v)
{
    return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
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
    vec3 c = max(lin, vec3(0.0));
    vec3 e = vec3(encode(c.r), encode(c.g), encode(c.b));
    float m = ramp(dot(e, vec3(0.2126, 0.7152, 0.0722)), effect.a.x, effect.a.y);
    imageStore(dst, p, vec4(lin * m, 1.0));
}
