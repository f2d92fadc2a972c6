#version 440
// Highlight repair from block colours, then camera to working colour.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1) uniform sampler2D blocks;
layout(binding = 2, rgba32f) writeonly uniform image2D dst;
layout(std140, binding = 3) uniform Colour {
    vec4 balance;
    vec4 light;
    vec4 matrix[3];
    vec4 gain;
    ivec4 block; // block side, repair on
} colour;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 rgb = texelFetch(src, p, 0).rgb;
    if (colour.block.y != 0) {
        vec3 s = rgb / colour.balance.rgb;
        bvec3 clipped = greaterThanEqual(s, vec3(0.98));
        int n = int(clipped.r) + int(clipped.g) + int(clipped.b);
        if (n > 0) {
            vec3 b = s / colour.light.rgb;
            if (n == 3) {
                b = vec3(max(b.r, max(b.g, b.b)));
            } else if (n == 2) {
                // Both clipped channels follow the kept one by the block's colour.
                int u = !clipped.r ? 0 : (!clipped.g ? 1 : 2);
                vec4 k = texelFetch(blocks, p / max(colour.block.x, 1), 0);
                vec3 m = k.w > 0.0 ? k.rgb : vec3(1.0);
                vec3 estimate = b[u] * m / max(m[u], 1e-6);
                b = mix(b, max(b, estimate), clipped);
            } else {
                int c = clipped.r ? 0 : (clipped.g ? 1 : 2);
                vec4 k = texelFetch(blocks, p / max(colour.block.x, 1), 0);
                vec3 m = k.w > 0.0 ? k.rgb : vec3(1.0);
                float estimate = 0.0;
                for (int o = 0; o < 3; ++o)
                    if (o != c)
                        estimate += 0.5 * b[o] * m[c] / max(m[o], 1e-6);
                b[c] = max(b[c], estimate);
            }
            rgb = b * colour.light.rgb * colour.balance.rgb;
        }
    }
    vec3 out3 = (colour.matrix[0].xyz * rgb.r + colour.matrix[1].xyz * rgb.g + colour.matrix[2].xyz * rgb.b) * colour.gain.x;
    imageStore(dst, p, vec4(out3, 1.0));
}
