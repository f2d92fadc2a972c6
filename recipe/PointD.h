#pragma once
// A point of two doubles. In a recipe it is mostly a normalised position in
// the picture before its frame geometry is applied (0..1 across and down).

struct PointD {
    double x = 0;
    double y = 0;

    // Exact IEEE comparison: a NaN coordinate equals nothing.
    bool operator==(const PointD &) const = default;
};
