#version 440
// Adds the accumulated halation rings to the exposure with the tinted
// strength; renormalising keeps a uniformly lit area's exposure.
// Uniform block Halation (32 bytes): strength (xyz), renormalize (x).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1) uniform sampler2D blurred;
#ifdef HALVEX_RGBA16F
layout(binding = 2, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 2, rgba32f) uniform writeonly image2D dst;
#endif
layout(std140, binding = 3) uniform Halation {
    vec4 strength;
    ivec4 renormalize;
} halation;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 s = halation.strength.xyz;
    vec3 o = texelFetch(src, p, 0).rgb + s * texelFetch(blurred, p, 0).rgb;
    if (halation.renormalize.x != 0)
        o /= vec3(1.0) + s;
    imageStore(dst, p, vec4(o, 1.0));
}
