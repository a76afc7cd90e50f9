/* Internal query of the serial port layer, for tests. */
#ifndef ZOR_COM_PORT_INTERNAL_H
#define ZOR_COM_PORT_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes waiting in port's receive ring (0 for a port that is not open). */
int COMPendingBytes(int port);

#ifdef __cplusplus
}
#endif

#endif
