#version 440
// Takes the coarse level's colour where the noise is strong beside the
// luminance, the fine level's elsewhere.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D fine;
layout(binding = 1) uniform sampler2D coarse;
layout(binding = 2, rgba32f) writeonly uniform image2D dst;
layout(std140, binding = 3) uniform Noise {
    vec4 noise;
} model;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec4 f = texelFetch(fine, p, 0);
    vec4 c = texelFetch(coarse, p, 0);
    float y = max(0.2627 * f.r + 0.678 * f.g + 0.0593 * f.b, 1e-6);
    float relative = sqrt(max(model.noise.x * y + model.noise.y, 1e-12)) / y;
    float w = smoothstep(0.02, 0.1, relative);
    imageStore(dst, p, vec4(f.rgb + w * (c.rgb - f.rgb), f.a));
}
