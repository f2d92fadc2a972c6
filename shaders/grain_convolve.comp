#version 440
// One direction of a separable blur: the weighted sum of 2R + 1 texels
// along a row (direction 0) or a column, positions clamped to the texture.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
#endif

layout(std430, binding = 2) readonly buffer Weights {
    vec4 w[];
} weights;

layout(std140, binding = 3) uniform Convolve {
    ivec4 params; // radius, direction, 0, 0
} convolve;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    int R = convolve.params.x;
    ivec2 step = convolve.params.y == 0 ? ivec2(1, 0) : ivec2(0, 1);
    ivec2 last = textureSize(src, 0) - ivec2(1);
    vec3 sum = vec3(0.0);
    for (int i = -R; i <= R; ++i)
        sum += weights.w[i + R].xyz * texelFetch(src, clamp(p + i * step, ivec2(0), last), 0).rgb;
    imageStore(dst, p, vec4(sum, 1.0));
}
