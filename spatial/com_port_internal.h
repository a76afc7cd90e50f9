/* Internal query of the serial port layer, for tests. */
#ifndef ZOR_COM_PORT_INTERNAL_H
#define ZOR_COM_PORT_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes waiting in port's receive ring (0 for a port that is not open). */
int COMPendingBytes(int port);

/* Bytes port's reader has taken from the port since it was opened, whether
 * the ring kept them or dropped them (0 for a port that is not open). Once it
 * equals what the other end wrote, every byte is in the ring or was dropped. */
unsigned long long COMTakenBytes(int port);

#ifdef __cplusplus
}
#endif

#endif
