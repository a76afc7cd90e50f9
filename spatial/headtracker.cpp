/* Head tracker: packet parser, rate integration, centring, rotation, angles. */
#include "headtracker.h"
#include "headtracker_internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "seqlock.h"

namespace {

// For example, a raw count of 16384 gives about 17.45 rad/s, which is 1000 deg/s.
constexpr double kRadPerCount = 0.0010652645; // 2000/32768 deg/s per count, in rad/s
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;
// A packet is this sync byte, a type byte and eight data bytes. Its last byte is the 8-bit sum of
// all the bytes before it.
constexpr uint8_t kSync = 0x55;
constexpr uint8_t kFirstType = 'P';
// A packet whose type byte is kFirstType + i stores its data in sensors[i], so the 'R' record has
// index 2.
constexpr int kRateRecord = 'R' - 'P';
constexpr int kReadBuffer = 2048;
// The parser keeps fewer unread bytes than a packet between calls, because it scans for as long as
// a whole packet still fits.
constexpr int kKeepMax = HEADTRACKER_PACKET_SIZE - 1;

struct Quat {
    double w, x, y, z;
};

Quat to_quat(const headtracker_quaternion &q) { return {q.w, q.x, q.y, q.z}; }

headtracker_quaternion to_stored(const Quat &q)
{
    return {q.w, static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z)};
}

// This is the Hamilton product. When both are rotations, mul(a, b) applies b first and then a.
Quat mul(const Quat &a, const Quat &b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

double norm2(const Quat &q) { return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z; }

// Dividing the conjugate by the squared norm also inverts non-unit inputs. A zero or NaN norm
// gives the identity.
Quat inverse(const Quat &q)
{
    const double n = norm2(q);
    if (!(n > 0.0))
        return {1.0, 0.0, 0.0, 0.0};
    return {q.w / n, -q.x / n, -q.y / n, -q.z / n};
}

// A zero, infinite or NaN length gives the identity, so one bad value cannot spread NaN through
// the integrated attitude.
Quat normalised(const Quat &q)
{
    const double n = std::sqrt(norm2(q));
    if (!(n > 0.0) || !std::isfinite(n))
        return {1.0, 0.0, 0.0, 0.0};
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}

// Multiplying by the real quaternion s scales all four parts by s.
Quat scaled(const Quat &q, double s) { return mul(q, Quat{s, 0.0, 0.0, 0.0}); }

Quat add(const Quat &a, const Quat &b) { return {a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z}; }

// This keeps rounding from pushing asin or acos arguments outside their domain.
double clamp1(double v) { return std::min(1.0, std::max(-1.0, v)); }

const headtracker_quaternion kIdentity = {1.0, 0.0f, 0.0f, 0.0f};

// The seqlock lets headtracker_get_angles read the orientation and packet rate as one consistent
// pair.
struct Published {
    headtracker_quaternion orientation;
    int32_t packet_rate;
};

struct CentringLine {
    float phi, step, factor;
};

// Lines of the centring step: queued by the audio thread, printed by the
// control thread. A full queue drops the line.
class CentringLog {
public:
    void push(const CentringLine &line)
    {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        // head and tail are free-running unsigned counters, so their difference is the fill even
        // after they wrap. Because 64 divides 2^32, the slot index stays continuous across the
        // wrap.
        if (head - tail_.load(std::memory_order_acquire) >= kSize)
            return;
        lines_[head % kSize] = line;
        head_.store(head + 1, std::memory_order_release);
    }
    int print()
    {
        int printed = 0;
        uint32_t tail = tail_.load(std::memory_order_relaxed);
        while (tail != head_.load(std::memory_order_acquire)) {
            const CentringLine &l = lines_[tail % kSize];
            std::printf("phi = %2.3f, centering = %2.3f, f = %2.3f\n", l.phi, l.step, l.factor);
            // tail advances after each line with a release, so push can reuse that slot at once.
            tail_.store(++tail, std::memory_order_release);
            ++printed;
        }
        if (printed)
            std::fflush(stdout);
        return printed;
    }

private:
    static constexpr uint32_t kSize = 64;
    CentringLine lines_[kSize];
    std::atomic<uint32_t> head_{0}, tail_{0};
};

// headtracker_open wipes and fills this; g_current points at it only once it is complete.
headtracker_state g_state;
std::atomic<headtracker_state *> g_current{nullptr};
std::atomic<int32_t> g_on{0};             // tracking on, for the outside writers
std::atomic<bool> g_recentre{false};      // posted re-centre
zor::Seqlock<headtracker_quaternion> g_external; // orientation set from outside
zor::Seqlock<headtracker_params> g_params;        // parameters for the audio thread
zor::Seqlock<Published> g_published;              // what get_angles reports
CentringLog g_log;

// Audio thread only.
uint32_t g_external_seen = 0;
uint32_t g_params_seen = 0;
// This holds the partial packet kept from earlier plus one chunk of at most HEADTRACKER_READ_MAX
// bytes.
uint8_t g_parse[kKeepMax + HEADTRACKER_READ_MAX];
int g_parse_fill = 0;
// This is larger than the 1999 bytes ReadCOMData can hand over in one call.
uint8_t g_read[kReadBuffer];

bool supported_rate(int32_t rate)
{
    switch (rate) {
    case 1: case 2: case 5: case 10: case 20: case 50: case 100: case 200:
        return true;
    default:
        return false;
    }
}

uint8_t rate_code(int32_t rate)
{
    // Any rate not listed, 10 included, gets the 10 Hz code.
    switch (rate) {
    case 1: return 0x03;
    case 2: return 0x04;
    case 5: return 0x05;
    case 20: return 0x07;
    case 50: return 0x08;
    case 100: return 0x09;
    case 200: return 0x0B;
    default: return 0x06; // 10 Hz
    }
}

void apply_params(headtracker_state *s, const headtracker_params *p)
{
    s->on = p->on;
    s->invert = p->invert;
    s->gyro_scale = p->gyro_scale;
    s->max_rate = p->max_rate;
    s->dead_zone = p->dead_zone;
    s->max_angle = p->max_angle;
    // A per-second speed becomes a per-block step. For example, speed 10 with 480-sample blocks at
    // 48000 Hz gives 0.1 per block.
    s->centring_step = p->centring_speed * static_cast<float>(s->block) / s->sample_rate;
    s->window_low = p->window_low;
    s->window_high = p->window_high;
    s->flip_azimuth = p->flip_azimuth;
    s->flip_elevation = p->flip_elevation;
    const int32_t rate = supported_rate(p->rate) ? p->rate : 10;
    // This is how long the last rate reading is still used after the last rate packet: two packet
    // periods, but at least 0.1 s. At 50 Hz, 0.04 s becomes 0.1 s; at 1 Hz it is 2 s.
    s->rate_hold = std::max(2.0f / static_cast<float>(rate), 0.1f);
}

// The current absolute attitude becomes the centre, so the next relative orientation starts at the
// identity. The packet-rate count also starts over.
void recentre(headtracker_state *s)
{
    s->orientation = s->absolute;
    s->centre = s->absolute;
    s->updates = 0;
    s->block_count = 0;
    s->packet_count = 0;
}

void publish(const headtracker_state *s) { g_published.write(Published{s->orientation, s->packet_rate}); }

Quat from_angles(double yaw, double pitch, double roll)
{
    // These are half angles in radians; yaw and pitch are negated and roll is not.
    const double hy = -yaw / kDegPerRad / 2.0, hp = -pitch / kDegPerRad / 2.0, hr = roll / kDegPerRad / 2.0;
    const double cy = std::cos(hy), sy = std::sin(hy);
    const double cp = std::cos(hp), sp = std::sin(hp);
    const double cr = std::cos(hr), sr = std::sin(hr);
    return {cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy,
            cr * cp * sy - sr * sp * cy};
}

void angles_of(const headtracker_quaternion &stored, float *out)
{
    const Quat q = to_quat(stored);
    const double yaw = std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
    const double s = clamp1(2.0 * (q.w * q.y - q.x * q.z));
    // 2·atan2(sqrt(1+s), sqrt(1-s)) - π/2 equals asin(s), so pitch is -asin(s). The clamp keeps
    // both roots real.
    const double pitch = -(2.0 * std::atan2(std::sqrt(1.0 + s), std::sqrt(1.0 - s)) - kPi / 2.0);
    const double roll = std::atan2(2.0 * (q.w * q.x + q.y * q.z), 1.0 - 2.0 * (q.x * q.x + q.y * q.y));
    out[0] = static_cast<float>(yaw * kDegPerRad);
    out[1] = static_cast<float>(pitch * kDegPerRad);
    out[2] = static_cast<float>(roll * kDegPerRad);
}

void integrate(headtracker_state *s)
{
    // The first six bytes of the 'R' record are three little-endian signed 16-bit rates: x, y and
    // z.
    const uint8_t *d = s->sensors[kRateRecord];
    Quat omega = {0.0, 0.0, 0.0, 0.0};
    // Once rate_hold seconds pass with no rate packet, the rate counts as zero, so a stale reading
    // stops turning the attitude.
    if (s->rate_age < s->rate_hold) {
        const double k = static_cast<double>(s->gyro_scale) * kRadPerCount;
        omega.x = static_cast<int16_t>(d[0] | d[1] << 8) * k;
        omega.y = static_cast<int16_t>(d[2] | d[3] << 8) * k;
        omega.z = static_cast<int16_t>(d[4] | d[5] << 8) * k;
    }
    // m is the rate's size in deg/s, checked against max_rate and dead_zone. Below the dead zone,
    // sensor noise integrates to nothing.
    const double m = std::sqrt(omega.x * omega.x + omega.y * omega.y + omega.z * omega.z) * 57.295776;
    if (m > s->max_rate) {
        omega = scaled(omega, 180.0 / m);
    } else if (m < s->dead_zone) {
        omega = {0.0, 0.0, 0.0, 0.0};
    }
    const Quat a = to_quat(s->absolute);
    // This is a first-order step, q + (dt/2)·q·ω, renormalised afterwards. With 480-sample blocks
    // at 48000 Hz, dt is 0.01 s.
    const Quat step = scaled(mul(a, omega), 0.5 * s->block_seconds);
    s->absolute = to_stored(normalised(add(a, step)));
}

void centre_follow(headtracker_state *s)
{
    // With the defaults (speed 0, max_angle 180) this returns at once.
    if (!(s->centring_step > 0.1f || s->max_angle < 180.0f))
        return;
    const Quat a = to_quat(s->absolute);
    // r is the rotation that turns the head's attitude into the centre; r.w is the cosine of half
    // the angle between them.
    Quat r = mul(inverse(a), to_quat(s->centre));
    // c is sin² of that half angle. Below 0.0001, about 1.15°, the axis is too poorly defined to
    // rescale, so nothing changes.
    const double c = 1.0 - r.w * r.w;
    if (!(c > 0.0001))
        return;
    // This maps the angle to (-180, 180]; for example, 190 becomes -170.
    double d = 2.0 * std::acos(clamp1(r.w)) * kDegPerRad;
    if (d > 180.0)
        d -= 360.0;
    double phi;
    if (d >= 0.0) {
        // Inside the window the angle moves one step toward zero, then is clamped to max_angle.
        // For example, d = 30 with window 10..50 and step 0.1 gives 29.9; with max_angle 20 it
        // gives 20, so the centre stays within 20° of the head.
        if (s->window_low <= d && d <= s->window_high)
            d -= s->centring_step;
        phi = std::max(std::min(d, static_cast<double>(s->max_angle)), 0.0);
    } else {
        if (s->window_low <= -d && -d <= s->window_high)
            d += s->centring_step;
        phi = std::min(std::max(d, -static_cast<double>(s->max_angle)), 0.0);
        // A negative d came from r.w < 0, and 360 + phi keeps w below with that same sign.
        if (phi < 0.0)
            phi += 360.0;
    }
    const double w = std::cos(phi / kDegPerRad / 2.0);
    // The old vector part has length sqrt(c), so f makes its length the sine of the new half angle
    // while keeping the axis.
    const double f = std::sqrt(std::max(0.0, 1.0 - w * w) / c);
    r = normalised(Quat{w, r.x * f, r.y * f, r.z * f});
    s->centre = to_stored(normalised(mul(a, r)));
    g_log.push(CentringLine{static_cast<float>(phi), s->centring_step, static_cast<float>(f)});
}

void update_block(headtracker_state *s, const uint8_t *bytes, int count)
{
    // A cheap sequence check comes first, so the copy happens only after a change. If try_read
    // fails, g_params_seen keeps its old value and the next block tries again.
    uint32_t seq = g_params.sequence();
    if (seq != g_params_seen) {
        headtracker_params p;
        if (g_params.try_read(p, &seq)) {
            apply_params(s, &p);
            g_params_seen = seq;
        }
    }
    // exchange clears the flag as it reads it, so each posted re-centre is applied once.
    if (g_recentre.exchange(false, std::memory_order_acq_rel))
        recentre(s);
    // In external mode the attitude comes only from headtracker_set_orientation; nothing is parsed
    // or integrated.
    if (s->external) {
        seq = g_external.sequence();
        if (seq != g_external_seen) {
            headtracker_quaternion q;
            if (g_external.try_read(q, &seq)) {
                s->absolute = q;
                g_external_seen = seq;
            }
        }
    }
    // While off, the centre follows the attitude every block, so switching on resumes from
    // wherever the head is.
    if (!s->on) {
        recentre(s);
        publish(s);
        return;
    }
    if (!s->external) {
        const int packets = count > 0 ? headtracker_parse_packets(s->sensors, bytes, count) : 0;
        s->packet_count += packets;
        s->rate_age = packets > 0 ? 0.0f : s->rate_age + s->block_seconds;
        // After blocks_per_second blocks, about one second, the count of 'R' packets becomes
        // packet_rate. At 48000 Hz with 480-sample blocks, that is 100 blocks.
        if (++s->block_count >= s->blocks_per_second) {
            s->packet_rate = s->packet_count;
            s->packet_count = 0;
            s->block_count = 0;
        }
        integrate(s);
    }
    centre_follow(s);
    // The reported orientation is relative to the centre: centre⁻¹ · absolute.
    s->orientation = to_stored(mul(inverse(to_quat(s->centre)), to_quat(s->absolute)));
    s->updates++;
    publish(s);
}

} // namespace

extern "C" {

void headtracker_get_defaults(headtracker_config *config, headtracker_params *params)
{
    if (config) {
        config->sample_rate = 48000.0f;
        config->block = 480;
        config->external = 0;
        config->reserved = 10;
        config->port = 6;
    }
    if (params) {
        params->on = 1;
        params->invert = 1;
        params->rate = 50;
        params->gyro_scale = 1.0f;
        params->max_rate = 1000.0f;
        params->dead_zone = 1.5f;
        params->max_angle = 180.0f;
        params->centring_speed = 0.0f;
        params->window_low = 10.0f;
        params->window_high = 50.0f;
        params->flip_azimuth = 0;
        params->flip_elevation = 0;
    }
}

int headtracker_open(const headtracker_config *config, headtracker_params *params)
{
    // g_current is cleared first, so the audio thread stops using g_state before it is wiped. On
    // any failure it stays null.
    g_current.store(nullptr, std::memory_order_release);
    if (!config || !params || !(config->sample_rate > 0.0f) || !std::isfinite(config->sample_rate) ||
        config->block <= 0)
        return -1;
    std::memset(&g_state, 0, sizeof g_state);
    headtracker_state *s = &g_state;
    headtracker_parse_reset();
    if (!config->external) {
        const int port = config->port;
        s->port = port;
        std::fprintf(stderr, "\nconnecting to device on port %d ...\n\n", port);
        if (OpenCOMDevice(port) != 0) {
            std::fprintf(stderr, "\nOpenCOMDevice returned error, unable to connect to device on port %d ...\n\n",
                         port);
            return -1;
        }
        std::fprintf(stderr, "\nsuccessfully connected to bluetooth device on port %d ...\n\n", port);
        headtracker_sleep(1000);
        std::fprintf(stderr, "\ntesting connection for device on port %d ...\n\n", port);
        // The connection test waits 1 s, then makes up to four reads 1 s apart. If no bytes
        // arrive, every port is closed and the open fails.
        int count = ReadCOMData(port, g_read);
        for (int reads = 1; count == 0 && reads < 4; ++reads) {
            headtracker_sleep(1000);
            count = ReadCOMData(port, g_read);
        }
        std::fprintf(stderr, "read %d bytes from device ...\n\n", count);
        if (count == 0) {
            CloseCOMDevices();
            headtracker_sleep(100);
            std::fprintf(stderr, "\nunable to connect to device on port %d ...\n\n", port);
            return -1;
        }
    }
    s->external = config->external;
    s->sample_rate = config->sample_rate;
    s->block = config->block;
    // This is rounded and at least 1. For example, 48000 / 480 gives 100.
    s->blocks_per_second = std::max(1, static_cast<int32_t>(std::lround(config->sample_rate / config->block)));
    s->block_seconds = static_cast<float>(config->block) / config->sample_rate;
    s->absolute = s->orientation = s->centre = kIdentity;
    // Zero is never a supported rate, so the headtracker_set_params call below always sends the
    // rate to a serial sensor.
    s->rate_sent = 0;

    g_external.clear(kIdentity);
    g_external_seen = 0;
    g_params.clear(*params);
    g_params_seen = 0;
    g_recentre.store(false);
    g_published.clear(Published{kIdentity, 0});
    // g_current is still null here, so the parameters are applied directly. The state becomes
    // current only when it is complete.
    headtracker_set_params(s, params);
    g_current.store(s, std::memory_order_release);
    return 0;
}

headtracker_state *headtracker_current(void) { return g_current.load(std::memory_order_acquire); }

void headtracker_set_params(headtracker_state *state, headtracker_params *params)
{
    if (!state || !params)
        return;
    // The caller's own struct is corrected, so the caller sees the rate actually used.
    if (!supported_rate(params->rate))
        params->rate = 10;
    // The live state picks up the values at the audio thread's next block; any other state is
    // changed in place.
    if (state == headtracker_current())
        g_params.write(*params);
    else
        apply_params(state, params);
    g_on.store(params->on);
    // The rate is sent only when it differs from the last one sent.
    if (!state->external && state->rate_sent != params->rate) {
        headtracker_set_rate(state, &params->rate);
        state->rate_sent = params->rate;
        std::printf("tracker rate = %d\n", params->rate);
        std::fflush(stdout);
    }
}

int headtracker_set_rate(headtracker_state *state, int32_t *rate)
{
    if (!state || !rate)
        return 255;
    if (!supported_rate(*rate))
        *rate = 10;
    // These are two fixed-order commands, the second carrying the rate code, with 10 ms after
    // each. Either failing gives 255.
    static const uint8_t unlock[COM_COMMAND_SIZE] = {0xFF, 0xAA, 0x69, 0x88, 0xB5};
    const uint8_t set_rate[COM_COMMAND_SIZE] = {0xFF, 0xAA, 0x03, rate_code(*rate), 0x00};
    int result = SendCOMCommand(state->port, unlock);
    headtracker_sleep(10);
    result |= SendCOMCommand(state->port, set_rate);
    headtracker_sleep(10);
    return result ? 255 : 0;
}

void headtracker_reset(headtracker_state *state)
{
    if (!state)
        return;
    // For the live state, the audio thread performs the re-centre at the start of its next block.
    if (state == headtracker_current())
        g_recentre.store(true, std::memory_order_release);
    else
        recentre(state);
}

void headtracker_close(void)
{
    headtracker_state *s = headtracker_current();
    if (s && !s->external)
        std::fputs("\nclose serial connection ...\n\n", stderr);
    // A closed tracker is no longer current: the next playback without one
    // neither turns the sources nor reports the old angles.
    g_current.store(nullptr, std::memory_order_release);
    // This closes every open port, not only the tracker's.
    CloseCOMDevices();
}

void headtracker_update(void)
{
    headtracker_state *s = headtracker_current();
    if (!s)
        return;
    int count = 0;
    if (!s->external)
        count = ReadCOMData(s->port, g_read); // while tracking is off the bytes are dropped
    // This runs once per audio block; integration assumes the block length set at open.
    update_block(s, g_read, count);
}

void headtracker_update_with_bytes(const uint8_t *bytes, int count)
{
    headtracker_state *s = headtracker_current();
    if (s)
        update_block(s, bytes, bytes ? count : 0);
}

void headtracker_rotate_directions(const float *azimuth, const float *elevation, int count,
                                   float *azimuth_out, float *elevation_out)
{
    if (count <= 0 || !azimuth || !elevation || !azimuth_out || !elevation_out)
        return;
    const headtracker_state *s = headtracker_current();
    Quat q = {1.0, 0.0, 0.0, 0.0};
    double sa = 1.0, se = 1.0;
    if (s) {
        q = to_quat(s->orientation);
        if (s->invert)
            q = inverse(q);
        sa = s->flip_azimuth ? -1.0 : 1.0;
        se = s->flip_elevation ? -1.0 : 1.0;
    }
    // Renormalising makes q·v·q⁻¹ a pure rotation of the unit vector.
    q = normalised(q);
    const Quat qi = inverse(q);
    for (int i = 0; i < count; ++i) {
        // Each direction becomes a unit vector with elevation along z, is rotated, and is read
        // back as angles. A flip negates the angle both on the way in and on the way out. Without
        // a tracker, q is the identity.
        const double az = sa * azimuth[i] / kDegPerRad, el = se * elevation[i] / kDegPerRad;
        const Quat v = {0.0, std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
        const Quat r = mul(mul(q, v), qi);
        azimuth_out[i] = static_cast<float>(sa * std::atan2(r.y, r.x) * kDegPerRad);
        elevation_out[i] = static_cast<float>(se * std::asin(clamp1(r.z)) * kDegPerRad);
    }
}

void headtracker_quaternion_to_angles(const headtracker_state *state, head_orientation orientation)
{
    if (state && orientation)
        angles_of(state->orientation, orientation);
}

int headtracker_parse_packets(uint8_t sensors[HEADTRACKER_SENSORS][8], const uint8_t *bytes, int count)
{
    int rate_packets = 0;
    while (bytes && count > 0) {
        // Bytes are copied in chunks of at most HEADTRACKER_READ_MAX, so the kept bytes plus one
        // chunk always fit in g_parse.
        const int take = std::min(count, HEADTRACKER_READ_MAX);
        std::memcpy(g_parse + g_parse_fill, bytes, take);
        bytes += take;
        count -= take;
        const int fill = g_parse_fill + take;
        int pos = 0;
        while (fill - pos >= HEADTRACKER_PACKET_SIZE) {
            const uint8_t *p = g_parse + pos;
            // The parser resynchronises one byte at a time until it finds a sync byte.
            if (p[0] != kSync) {
                ++pos;
                continue;
            }
            uint8_t sum = 0;
            for (int i = 0; i < HEADTRACKER_PACKET_SIZE - 1; ++i)
                sum = static_cast<uint8_t>(sum + p[i]);
            const int type = p[1] - kFirstType;
            // A checked packet of a known type overwrites that type's eight bytes. Only 'R'
            // packets are counted.
            if (sum == p[HEADTRACKER_PACKET_SIZE - 1] && type >= 0 && type < HEADTRACKER_SENSORS) {
                if (sensors)
                    std::memcpy(sensors[type], p + 2, 8);
                if (type == kRateRecord)
                    ++rate_packets;
            }
            // A candidate that starts with the sync byte advances by a full packet, accepted or
            // not.
            pos += HEADTRACKER_PACKET_SIZE;
        }
        // The leftover tail, shorter than a packet, moves to the front for the next chunk or call.
        g_parse_fill = fill - pos;
        std::memmove(g_parse, g_parse + pos, g_parse_fill);
    }
    return rate_packets;
}

void headtracker_parse_reset(void) { g_parse_fill = 0; }

void headtracker_set_orientation(float yaw, float pitch, float roll)
{
    headtracker_state *s = headtracker_current();
    if (!s || !std::isfinite(yaw) || !std::isfinite(pitch) || !std::isfinite(roll))
        return;
    // While tracking is off, an incoming attitude only posts a re-centre.
    if (!g_on.load()) {
        g_recentre.store(true, std::memory_order_release);
        return;
    }
    // Only an external tracker takes the value; the audio thread picks it up at its next block.
    if (s->external)
        g_external.write(to_stored(from_angles(yaw, pitch, roll)));
}

void headtracker_get_angles(head_orientation orientation)
{
    if (!orientation)
        return;
    orientation[0] = orientation[1] = orientation[2] = orientation[3] = 0.0f;
    if (!headtracker_current())
        return;
    Published p;
    // This retries until it reads a snapshot the audio thread did not change during the copy.
    while (!g_published.try_read(p)) {
    }
    angles_of(p.orientation, orientation);
    // The fourth slot holds the measured number of rate packets per second.
    orientation[3] = static_cast<float>(p.packet_rate);
}

int headtracker_print_messages(void) { return g_log.print(); }

} // extern "C"
