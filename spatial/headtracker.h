/* headtracker: the listener's head orientation for the binaural renderer.
 *
 * A serial inertial sensor streams 11-byte packets (0x55, type 'P'..'X', 8
 * data bytes, checksum); its angular rate ('R' packets) is integrated once per
 * audio block into a quaternion. Instead of the sensor, any other source may
 * set the orientation from outside ("external" mode). A slowly following
 * centre is kept, and the renderer's loudspeaker directions are turned by the
 * head's orientation relative to it.
 *
 * One tracker at a time: functions without a state argument act on the
 * current tracker and do nothing (or return zeros) while none is open.
 * Angles in degrees: yaw positive to the left, pitch and elevation positive
 * upwards. Quaternions are {w, x, y, z}.
 *
 * Threads: headtracker_update, headtracker_rotate_directions and
 * headtracker_quaternion_to_angles run on the audio thread and never block,
 * lock, allocate or print. headtracker_set_orientation may be called from any
 * other thread (MIDI, OSC, user interface); headtracker_get_angles from any
 * thread. Open, close, parameters, rate and reset from the control thread:
 * parameters, re-centring and outside orientations reach the audio thread at
 * its next update. */
#ifndef ZOR_HEADTRACKER_H
#define ZOR_HEADTRACKER_H

#include <stdint.h>

#include "com_port.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HEADTRACKER_SENSORS 9       /* packet types 'P' .. 'X' */
#define HEADTRACKER_PACKET_SIZE 11
#define HEADTRACKER_READ_MAX 2000   /* bytes parsed per call at most */

typedef struct headtracker_quaternion {
    double w;
    float x, y, z;
} headtracker_quaternion;

/* yaw, pitch, roll (degrees) and the packet rate (packets/s; 0 when the
 * orientation is set from outside). */
typedef float head_orientation[4];

typedef struct headtracker_config {
    float sample_rate; /* Hz (48000) */
    int32_t block;     /* samples per audio block (480) */
    int32_t external;  /* 0 serial sensor, 1 orientation set from outside (0) */
    int32_t reserved;  /* not read by the tracker (10) */
    int32_t port;      /* serial port number (6) */
} headtracker_config;

typedef struct headtracker_params {
    int32_t on;             /* tracking on (1) */
    int32_t invert;         /* turn directions by the inverse head orientation (1) */
    int32_t rate;           /* sensor packet rate, Hz: 1, 2, 5, 10, 20, 50, 100, 200 (50) */
    float gyro_scale;       /* (1.0) */
    float max_rate;         /* deg/s: faster turns are taken as 180 deg/s (1000) */
    float dead_zone;        /* deg/s: slower turns are taken as rest (1.5) */
    float max_angle;        /* deg: largest angle between head and centre (180) */
    float centring_speed;   /* deg/s the centre follows the head (0) */
    float window_low;       /* deg: the centre follows only head angles in */
    float window_high;      /*      window_low .. window_high (10, 50) */
    int32_t flip_azimuth;   /* (0) */
    int32_t flip_elevation; /* (0) */
} headtracker_params;

typedef struct headtracker_state {
    int32_t external;
    uint8_t sensors[HEADTRACKER_SENSORS][8]; /* last data bytes per packet type */
    int32_t updates;           /* blocks processed while tracking */
    int32_t block_count;
    int32_t blocks_per_second; /* round(sample_rate / block) */
    int32_t packet_count;
    int32_t packet_rate;       /* 'R' packets over the last second of blocks */
    float sample_rate;
    int32_t block;
    int32_t on;
    int32_t rate_sent;         /* last rate sent to the sensor; 0 after open */
    int32_t invert;
    float gyro_scale;
    float max_rate;
    float dead_zone;
    float max_angle;
    float centring_step;       /* deg per block */
    float window_low;
    float window_high;
    int32_t flip_azimuth;
    int32_t flip_elevation;
    float block_seconds;       /* block / sample_rate */
    headtracker_quaternion orientation; /* head relative to the centre */
    headtracker_quaternion absolute;    /* integrated or set from outside */
    headtracker_quaternion centre;
    int32_t port;
    float rate_hold;           /* s: the last 'R' rate holds this long without packets */
    float rate_age;            /* s of audio since the last 'R' packet */
} headtracker_state;

/* --- set-up ------------------------------------------------------------ */

/* Fills either record with the defaults (null is skipped). */
void headtracker_get_defaults(headtracker_config *config, headtracker_params *params);

/* Opens the tracker: for a serial one connects the sensor on config->port
 * (messages on the error stream; about 1.2 s, up to 4.3 s when the sensor is
 * silent) and sends the rate. 0, or -1 with no current tracker. params->rate
 * may be changed as by headtracker_set_params. */
int headtracker_open(const headtracker_config *config, headtracker_params *params);

/* The current tracker, or null while none is open. */
headtracker_state *headtracker_current(void);

/* Applies params (the audio thread takes them at its next update). A serial
 * tracker whose last sent rate differs sends the new rate and prints
 * "tracker rate = %d\n". An unsupported rate becomes 10 in params first. */
void headtracker_set_params(headtracker_state *state, headtracker_params *params);

/* Sends the unlock command and the output-rate command for *rate (10 when
 * *rate is not a supported rate), 10 ms after each. 0, or 255 when a command
 * could not be written. */
int headtracker_set_rate(headtracker_state *state, int32_t *rate);

/* Re-centres at the next update: the centre becomes the current head
 * orientation and the counters restart. */
void headtracker_reset(headtracker_state *state);

/* For a serial tracker prints "\nclose serial connection ...\n\n" (error
 * stream); closes all serial ports. Afterwards no tracker is current. Call
 * while no audio thread runs headtracker_update. */
void headtracker_close(void);

/* --- audio thread -------------------------------------------------------- */

/* Once per audio block: reads and parses the sensor's bytes, integrates the
 * rate (or takes the orientation set from outside), moves the centre. */
void headtracker_update(void);

/* Turns count directions (degrees) by the head orientation (its inverse with
 * invert set); the identity without a current tracker. The output arrays may
 * be the input arrays. */
void headtracker_rotate_directions(const float *azimuth, const float *elevation, int count,
                                   float *azimuth_out, float *elevation_out);

/* Yaw, pitch, roll of state's orientation into orientation[0..2] (nothing
 * when state is null). */
void headtracker_quaternion_to_angles(const headtracker_state *state, head_orientation orientation);

/* Appends count bytes to those left from the previous call and parses every
 * complete packet: a good checksum with type 'P'..'X' replaces that type's
 * record in sensors; a bad checksum drops the packet's 11 bytes; bytes before
 * a 0x55 are dropped. Returns the number of 'R' packets. At most 10 bytes wait
 * for the next call. */
int headtracker_parse_packets(uint8_t sensors[HEADTRACKER_SENSORS][8], const uint8_t *bytes, int count);

/* Forgets the bytes waiting for the next parse (done by headtracker_open). */
void headtracker_parse_reset(void);

/* --- any thread ------------------------------------------------------------ */

/* Orientation from outside, degrees. Ignored without a current tracker, with
 * non-finite angles and by a serial tracker that is tracking; with tracking
 * off only re-centres. */
void headtracker_set_orientation(float yaw, float pitch, float roll);

/* Angles and packet rate of the current tracker as of its last update; four
 * zeros without one. */
void headtracker_get_angles(head_orientation orientation);

/* Prints the centring lines that the audio thread has queued (standard
 * output) and returns their number. Call from a timer of the control thread. */
int headtracker_print_messages(void);

#ifdef __cplusplus
}
#endif

#endif
