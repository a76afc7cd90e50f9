// The renderer's head model and direction helpers (degrees throughout), shared
// by kv_hrtf.cpp and its tests. Pure functions: any thread.
#pragma once

namespace kv_hrtf_detail {

// Azimuth reduced to -180..180 (not finite: 0).
float wrap(float azimuth);

// The direction turned by the listener orientation (yaw already includes the
// offset): R = Rz(-yaw) Ry(-pitch) Rx(roll) on the unit vector.
void rotateDirection(float azimuth, float elevation, float yaw, float pitch, float roll, float* azimuthOut,
                     float* elevationOut);

// Exponent warps of an elevation (clamped to -90..90) and a wrapped azimuth.
float warpElevation(float elevation, float exponent);
float warpAzimuth(float azimuth, float exponent);

// asin(sin a cos e): how far to the side a direction lies.
float lateralAngle(float azimuth, float elevation);

// Rear, up and down weights of a current direction against a reference.
void directionWeights(float azimuth1, float elevation1, float azimuth2, float elevation2, float* rear, float* up,
                      float* down);

// Normalised ear gains of a lateral angle.
void shadowGains(float lateral, float* left, float* right);

// First-order shadow filter (b0, b1, a1) of an ear gain alpha and a linear
// source gain w for the head constants omega and k.
void shadowFilter(float alpha, float w, float omega, float k, float out[3]);

// A weight through a group's exponents, scaled by depth / 150.
float colourWeight(float v, float exponentPositive, float exponentNegative, float depth);

}  // namespace kv_hrtf_detail

extern "C" {
// y = b0 x + b1 x1 - a1 y1 with the current coefficients; after each sample
// every coefficient moves to (1 - k) c + k target. Audio thread.
void kv_iir1_process_glide(float coef[3], const float target[3], float memory[2], float k, const float* in,
                           float* out, int count);
}
