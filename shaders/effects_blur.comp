#version 440
// One direction of a separable blur of all four channels, edges clamped.
// Uniform block Blur (16 bytes): params = (radius, direction 0 across or
// 1 down, 0, 0); the 2 radius + 1 weights are in the storage buffer.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
#endif
layout(std430, binding = 2) readonly buffer Weights {
    float weights[];
};
layout(std140, binding = 3) uniform Blur {
    ivec4 params;
} blur;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(dst);
    if (any(greaterThanEqual(p, size)))
        return;
    int r = blur.params.x;
    ivec2 step = blur.params.y == 0 ? ivec2(1, 0) : ivec2(0, 1);
    vec4 sum = vec4(0.0);
    for (int i = -r; i <= r; ++i)
        sum += weights[i + r] * texelFetch(src, clamp(p + i * step, ivec2(0), size - 1), 0);
    imageStore(dst, p, sum);
}
