#version 440
// The grainy print's local mean follows the grain-free print's: the print is
// scaled by the ratio of the two blurred means, kept within 0.25..4.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0, rgba32f) uniform image2D print;
layout(binding = 1) uniform sampler2D meanGrainy;
layout(binding = 2) uniform sampler2D meanGrainFree;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(print))))
        return;
    vec3 value = max(imageLoad(print, p).rgb, vec3(0.0));
    vec3 grainy = max(texelFetch(meanGrainy, p, 0).rgb, vec3(0.000001));
    vec3 grainFree = max(texelFetch(meanGrainFree, p, 0).rgb, vec3(0.0));
    vec3 gain = clamp(grainFree / grainy, vec3(0.25), vec3(4.0));
    imageStore(print, p, vec4(value * gain, 1.0));
}
