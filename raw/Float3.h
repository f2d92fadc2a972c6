#pragma once
// The three-float pixel of the CPU decode (red, green, blue), also used for
// XYZ whites and camera RGB triples.

struct float3 {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    float &operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }
    float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
};

inline float3 operator*(float3 a, float3 b)
{
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline float3 operator*(float3 a, float s)
{
    return {a.r * s, a.g * s, a.b * s};
}
inline float3 operator+(float3 a, float3 b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
