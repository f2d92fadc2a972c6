#version 440
// A blend of two pictures, all four channels: mix(a, b, amount).
// Uniform block Effect (48 bytes): a.x amount.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D first;
layout(binding = 1) uniform sampler2D second;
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

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    imageStore(dst, p, mix(texelFetch(first, p, 0), texelFetch(second, p, 0), effect.a.x));
}
