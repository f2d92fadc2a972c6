#version 440
// Lays the blurred bloom layer on the picture in sRGB-encoded values and
// returns to linear light. Uniform block Effect (48 bytes): a.x strength,
// flags.x mode (0 lighten, 1 screen, anything else add).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D base;
layout(binding = 1) uniform sampler2D layer;
#ifdef HALVEX_RGBA16F
layout(binding = 2, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 2, rgba32f) uniform writeonly image2D dst;
#endif
layout(std140, binding = 3) uniform Effect {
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

float toLinear(float v)
{
    float a = abs(v);
    float e = a <= 0.04045 ? a / 12.92 : pow((a + 0.055) / 1.055, 2.4);
    return v < 0.0 ? -e : e;
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 lin = texelFetch(base, p, 0).rgb;
    vec3 a = vec3(toSRGB(lin.r), toSRGB(lin.g), toSRGB(lin.b));
    vec4 l = texelFetch(layer, p, 0);
    vec3 c = l.a > 0.00001 ? l.rgb / l.a : vec3(0.0);
    float amount = effect.a.x;
    float k = amount <= 1.0 ? amount * l.a : 1.0 - pow(max(1.0 - l.a, 0.0), amount);
    vec3 o;
    if (effect.flags.x == 0)
        o = a + max(c - a, vec3(0.0)) * k;
    else if (effect.flags.x == 1)
        o = a + c * k * max(vec3(1.0) - a, vec3(0.0));
    else
        o = a + l.rgb * amount;
    imageStore(dst, p, vec4(toLinear(o.r), toLinear(o.g), toLinear(o.b), 1.0));
}
