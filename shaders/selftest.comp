#version 440
// Device self-test: out[i] = in[i] * scale + offset.
// Proves that a kernel baked at build time runs on the compute device.
layout(local_size_x = 64) in;

layout(std140, binding = 0) uniform Params {
    float scale;
    float offset;
    uint count;
    uint pad;
} params;

layout(std430, binding = 1) readonly buffer Input { float values[]; } src;
layout(std430, binding = 2) writeonly buffer Output { float values[]; } dst;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i < params.count)
        dst.values[i] = src.values[i] * params.scale + params.offset;
}
