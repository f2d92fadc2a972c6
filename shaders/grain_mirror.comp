#version 440
// The grain with the opposite sign: 2 x clean - grainy.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D clean;
layout(binding = 1) uniform sampler2D grainy;
#ifdef HALVEX_RGBA16F
layout(binding = 2, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 2, rgba32f) uniform writeonly image2D dst;
#endif

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 c = texelFetch(clean, p, 0).rgb;
    vec3 g = texelFetch(grainy, p, 0).rgb;
    imageStore(dst, p, vec4(2.0 * c - g, 1.0));
}
