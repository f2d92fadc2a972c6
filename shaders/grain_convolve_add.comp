#version 440
// The second direction of the grain blur, added to the negative: to the clean
// negative for the first layer (reset), to the grain so far for the others.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1) uniform sampler2D clean;
#ifdef HALVEX_RGBA16F
layout(binding = 2, rgba16f) uniform image2D grainy;
#else
layout(binding = 2, rgba32f) uniform image2D grainy;
#endif

layout(std430, binding = 3) readonly buffer Weights {
    vec4 w[];
} weights;

layout(std140, binding = 4) uniform Convolve {
    ivec4 params; // radius, direction, reset, 0
} convolve;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(grainy))))
        return;
    int R = convolve.params.x;
    ivec2 step = convolve.params.y == 0 ? ivec2(1, 0) : ivec2(0, 1);
    ivec2 last = textureSize(src, 0) - ivec2(1);
    vec3 sum = vec3(0.0);
    for (int i = -R; i <= R; ++i)
        sum += weights.w[i + R].xyz * texelFetch(src, clamp(p + i * step, ivec2(0), last), 0).rgb;
    vec3 base = convolve.params.z != 0 ? texelFetch(clean, p, 0).rgb : imageLoad(grainy, p).rgb;
    imageStore(grainy, p, vec4(base + sum, 1.0));
}
