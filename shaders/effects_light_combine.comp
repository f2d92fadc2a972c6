#version 440
// Adds the glow and halation layers to the picture with a soft add that
// approaches 1 without passing it. Uniform block Effect (48 bytes):
// a = (glow strength, halation strength, halation low, halation high),
// flags = (glow on, halation on, keep halation off the highlights, 0).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D base;
layout(binding = 1) uniform sampler2D original;
layout(binding = 2) uniform sampler2D glowLayer;
layout(binding = 3) uniform sampler2D halationLayer;
#ifdef HALVEX_RGBA16F
layout(binding = 4, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 4, rgba32f) uniform writeonly image2D dst;
#endif
layout(std140, binding = 5) uniform Effect {
    vec4 a;
    vec4 b;
    ivec4 flags;
} effect;

float ramp(float x, float t0, float t1)
{
    return clamp((x - t0) / max(t1 - t0, 0.0001), 0.0, 1.0);
}

float softAdd(float a, float e)
{
    if (e <= 0.0)
        return a;
    float r = 1.0 - a;
    if (r <= 0.0001)
        return a;
    return 1.0 - r * exp(-e / r);
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 a = texelFetch(base, p, 0).rgb;
    vec3 h = vec3(0.0);
    if (effect.flags.y != 0) {
        h = texelFetch(halationLayer, p, 0).rgb * effect.a.y;
        if (effect.flags.z != 0) {
            vec3 o = texelFetch(original, p, 0).rgb;
            h *= 1.0 - ramp(dot(o, vec3(0.2126, 0.7152, 0.0722)), effect.a.z, effect.a.w);
        }
    }
    vec3 g = effect.flags.x != 0 ? texelFetch(glowLayer, p, 0).rgb * effect.a.x : vec3(0.0);
    vec3 e = g + h;
    imageStore(dst, p, vec4(softAdd(a.r, e.r), softAdd(a.g, e.g), softAdd(a.b, e.b), 1.0));
}
