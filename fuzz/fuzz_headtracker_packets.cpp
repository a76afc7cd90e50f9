// Serial head-tracker bytes: the packet parser over reads of any size, and
// the orientation integrated from whatever rates the packets carry.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "spatial/headtracker.h"
#include "spatial/headtracker_internal.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool open_tracker()
{
    headtracker_config config;
    headtracker_params params;
    headtracker_get_defaults(&config, &params);
    params.centring_speed = 90.0f; // centring on, so its maths run too
    params.max_angle = 60.0f;
    params.window_low = 1.0f;
    config.external = 1; // no port; the state is switched to serial below
    if (headtracker_open(&config, &params) != 0)
        return false;
    headtracker_current()->external = 0;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool opened = open_tracker();
    check(opened);

    // Parser alone: the first byte chooses the read size.
    uint8_t sensors[HEADTRACKER_SENSORS][8] = {};
    headtracker_parse_reset();
    const size_t chunk = size ? 1 + data[0] % 64 : 1;
    int packets = 0;
    for (size_t pos = 0; pos < size; pos += chunk) {
        const size_t n = size - pos < chunk ? size - pos : chunk;
        packets += headtracker_parse_packets(sensors, data + pos, static_cast<int>(n));
    }
    check(packets >= 0 && static_cast<size_t>(packets) <= size / HEADTRACKER_PACKET_SIZE);

    // The same bytes through the tracker's update, one read per block.
    headtracker_parse_reset();
    for (size_t pos = 0; pos < size; pos += chunk) {
        const size_t n = size - pos < chunk ? size - pos : chunk;
        headtracker_update_with_bytes(data + pos, static_cast<int>(n));
    }
    head_orientation o;
    headtracker_get_angles(o);
    for (float v : o)
        check(std::isfinite(v));
    const float az_in[2] = {30.0f, -110.0f}, el_in[2] = {0.0f, 90.0f};
    float az[2], el[2];
    headtracker_rotate_directions(az_in, el_in, 2, az, el);
    for (int i = 0; i < 2; ++i)
        check(std::isfinite(az[i]) && std::isfinite(el[i]));
    return 0;
}
