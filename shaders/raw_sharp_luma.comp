#version 440
// Planes of the capture sharpening: observed luminance, plain luminance and
// the first estimate of the deconvolution.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, r32f) writeonly uniform image2D observed;
layout(binding = 2, r32f) writeonly uniform image2D luminance;
layout(binding = 3, r32f) writeonly uniform image2D estimate;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(observed))))
        return;
    vec3 c = texelFetch(src, p, 0).rgb;
    float y = 0.2627 * c.r + 0.678 * c.g + 0.0593 * c.b;
    float floored = max(y, 1e-6);
    imageStore(observed, p, vec4(floored, 0.0, 0.0, 1.0));
    imageStore(luminance, p, vec4(y, 0.0, 0.0, 1.0));
    imageStore(estimate, p, vec4(floored, 0.0, 0.0, 1.0));
}
