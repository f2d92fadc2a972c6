#version 440
// Halation selection: driven by the red channel where the linear Rec.709
// luma lies between the thresholds, coloured by the tint. Uniform block
// Effect (48 bytes): a = (low, high, 0, 0), b = (tint, 0).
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
    float m = ramp(dot(lin, vec3(0.2126, 0.7152, 0.0722)), effect.a.x, effect.a.y);
    imageStore(dst, p, vec4(effect.b.rgb * max(lin.r, 0.0) * m, 1.0));
}
