/* com_port: numbered serial ports for the head tracker's sensor.
 *
 * Port n (1..64) is the device path made from a pattern with one "%d" in which
 * the decimal number n is put: "/dev/rfcomm%d" (a Bluetooth serial port)
 * unless the environment variable ZOR_COM_PORT_PATH gives another pattern.
 * A port is opened raw at 115200 baud, 8 data bits, no parity, one stop bit,
 * for this process only. Each open port has a reader thread that moves what
 * arrives into a 2000-byte receive ring; the audio thread takes the bytes out
 * with ReadCOMData.
 *
 * Threads: open, send and close from one control thread at a time;
 * ReadCOMData from one consumer thread (it never blocks, locks or allocates).
 * Status: 0 success, 255 failure. */
#ifndef ZOR_COM_PORT_H
#define ZOR_COM_PORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define COM_PORT_MAX 64
#define COM_RING_SIZE 2000
#define COM_COMMAND_SIZE 5

/* Opens port and starts its reader, then waits 200 ms. A port outside 1..64
 * prints "\nerror: exceed the max com port num\n" (standard output). 255 when
 * the number is out of range, the path pattern has not exactly one "%d", the
 * port is already open or cannot be opened as a serial port. */
int OpenCOMDevice(int port);

/* Stops every reader (each is woken and joined), drops pending input and
 * output, closes the ports and empties both ring positions. */
void CloseCOMDevices(void);

/* Writes one 5-byte command with DTR dropped during the write (waits up to
 * 1000 ms for the port to take it, then 10 ms before and 10 ms after raising
 * DTR again). 0, or 255 unless all 5 bytes were written. */
int SendCOMCommand(int port, const uint8_t command[COM_COMMAND_SIZE]);

/* Moves the bytes waiting in port's ring to destination (room for
 * COM_RING_SIZE - 1 bytes) and returns their count, 0..1999; 0 for a port
 * that is not open. */
int ReadCOMData(int port, uint8_t *destination);

/* The millisecond sleep behind every wait of this layer and of the head
 * tracker; null restores the system's sleep. Lets tests run the waits faster
 * than real time. */
typedef void (*headtracker_sleep_fn)(int ms);
void headtracker_set_sleep(headtracker_sleep_fn sleep_ms);

/* Sleeps ms milliseconds through the hook above. */
void headtracker_sleep(int ms);

#ifdef __cplusplus
}
#endif

#endif
