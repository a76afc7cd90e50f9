// A scripted stand-in for hidapi: every open, write and read of the device
// link takes its outcome from a script of bytes (the fuzzer's input). Once
// the script is used up the device answers every request correctly with
// zero values, so every sequence runs to its end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scripted_hid {

// Starts a new script; the bytes must outlive its use.
void start(const uint8_t* data, size_t size);

// Handles still open (hid_open without hid_close).
int open_handles();

} // namespace scripted_hid
