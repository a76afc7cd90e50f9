// Internals of the play-and-record layer, shared with its tests and benchmark.
#ifndef ZOR_ANALYSIS_PLAYREC_INTERNAL_H
#define ZOR_ANALYSIS_PLAYREC_INTERNAL_H

#include "playrec.h"

// The stream callbacks; user data is the playrec_context. Audio thread.
int playrec_duplex_callback(const void *input, void *output, unsigned long frames,
                            const PaStreamCallbackTimeInfo *time, PaStreamCallbackFlags flags, void *user);
int playrec_output_callback(const void *input, void *output, unsigned long frames,
                            const PaStreamCallbackTimeInfo *time, PaStreamCallbackFlags flags, void *user);
int playrec_input_callback(const void *input, void *output, unsigned long frames,
                           const PaStreamCallbackTimeInfo *time, PaStreamCallbackFlags flags, void *user);

// Number of lags searched by the drift estimate: -480 .. 479 frames.
enum { PLAYREC_DRIFT_LAGS = 2 * PLAYREC_DRIFT_MAX_LAG };

// Cross-correlation of the two halves of an interleaved recording of
// `channels` channels, each half `half` samples: sums[i + 480] for the lag i
// = -480 .. 479 frames, each over half - 480 x channels samples (a lag at or
// below 0 moves the second half's window, a lag above 0 the first half's).
// The fast form uses FFTs; the direct form sums in double. 0, or -2 out of memory.
int playrec_drift_correlation(const float *rec, int channels, long half, double *sums);
int playrec_drift_correlation_direct(const float *rec, int channels, long half, double *sums);

#endif
