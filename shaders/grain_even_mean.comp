#version 440
// The mean of two prints.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D a;
layout(binding = 1) uniform sampler2D b;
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
    vec3 sum = texelFetch(a, p, 0).rgb + texelFetch(b, p, 0).rgb;
    imageStore(dst, p, vec4(sum * 0.5, 1.0));
}
