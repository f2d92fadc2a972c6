#version 440
// Colour sums of the unclipped pixels of one block per work group. Every
// invocation reaches the barriers; pixels outside the picture are skipped.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba32f) writeonly uniform image2D blocks;
layout(std140, binding = 2) uniform Highlights {
    vec4 balance;
    vec4 light;
    ivec4 block;
} highlights;

shared vec4 partial[256];

void main()
{
    ivec2 blockIndex = ivec2(gl_WorkGroupID.xy);
    ivec2 local = ivec2(gl_LocalInvocationID.xy);
    ivec2 size = textureSize(src, 0);
    int side = highlights.block.x;
    vec4 sum = vec4(0.0);
    for (int dy = local.y; dy < side; dy += 16) {
        for (int dx = local.x; dx < side; dx += 16) {
            ivec2 p = blockIndex * side + ivec2(dx, dy);
            if (p.x >= size.x || p.y >= size.y)
                continue;
            vec3 s = texelFetch(src, p, 0).rgb / highlights.balance.rgb;
            if (max(s.r, max(s.g, s.b)) < 0.75 && min(s.r, min(s.g, s.b)) > 0.01)
                sum += vec4(s / highlights.light.rgb, 1.0);
        }
    }
    uint index = gl_LocalInvocationIndex;
    partial[index] = sum;
    memoryBarrierShared();
    barrier();
    for (uint stride = 128u; stride > 0u; stride >>= 1u) {
        if (index < stride)
            partial[index] += partial[index + stride];
        memoryBarrierShared();
        barrier();
    }
    if (index == 0u && all(lessThan(blockIndex, imageSize(blocks))))
        imageStore(blocks, blockIndex, partial[0]);
}
