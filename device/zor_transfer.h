/* Whole settings records read from and written to the Zor device, each as a
 * fixed sequence of single parameter exchanges (see zor_params.h).
 *
 * Readers zero the record first and return 0, or the status of the first step
 * that failed (1 for a failed read, a reply too short or a value out of range,
 * 4 for an index out of range). Writers return 0, or the status of the first
 * step that failed, negative link results included. A sequence stops at its
 * first failure, except for the steps the device may not know, whose failures
 * are ignored: display OSD (both ways), the clarity tuning values on reading,
 * the clarity tuning switch and save off on writing. Parameters that the
 * device's firmware does not know are skipped with a warning and never stop a
 * sequence. Names are read no further than their record arrays; names read
 * come through the name alphabet (see zor_params.h). */
#ifndef ZOR_TRANSFER_H
#define ZOR_TRANSFER_H

#include "zor_device.h"
#include "zor_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Readers -------------------------------------------------------------- */

/* Channels in use from the handle's model, EQ cells per channel, limiter,
 * subsonic, channels, crossovers, bass, EQ-on gain, then every EQ cell. */
zor_status zor_read_calibration(zor_device *dev, zor_calibration *cal);
zor_status zor_read_control(zor_device *dev, zor_control *control);
zor_status zor_read_inputs(zor_device *dev, zor_inputs *inputs);
zor_status zor_read_input(zor_device *dev, zor_input *input, unsigned index);
zor_status zor_read_presets(zor_device *dev, zor_presets *presets);
zor_status zor_read_preset(zor_device *dev, zor_preset *preset, unsigned index);
zor_status zor_read_setup(zor_device *dev, zor_setup *setup);
zor_status zor_read_speaker_setup(zor_device *dev, zor_speaker_setup *setup);
zor_status zor_read_adhoc(zor_device *dev, zor_adhoc *adhoc);

/* ---- Writers -------------------------------------------------------------- */

/* Checks the channel count against the model, the EQ cell count (0..10) and
 * both crossovers before anything is sent; 4 when one is out of range. */
zor_status zor_write_calibration(zor_device *dev, const zor_calibration *cal);
/* Limiter, subsonic Hz, sub overhead dB, LFE gain dB, bass trim dB. */
zor_status zor_write_bass(zor_device *dev, int limiter, float subsonic_Hz, float sub_overhead_dB,
                          float lfe_gain_dB, float bass_trim_dB);
/* One output: gain dB, delay ms, polarity, speaker size; output 0..15. */
zor_status zor_write_channel(zor_device *dev, float gain_dB, float delay_ms, int polarity, int spk_size,
                             unsigned output);
/* One crossover (index 0..1); order 0 is refused with 4. */
zor_status zor_write_xover(zor_device *dev, const zor_xover *xover, unsigned index);
zor_status zor_write_control(zor_device *dev, const zor_control *control);
/* More than 16 inputs: 1, nothing sent. */
zor_status zor_write_inputs(zor_device *dev, const zor_inputs *inputs);
zor_status zor_write_input(zor_device *dev, const zor_input *input, unsigned index);
/* More than 10 presets: 1, nothing sent. A preset that the current input
 * selects is applied right after it is written. */
zor_status zor_write_presets(zor_device *dev, const zor_presets *presets);
/* Save off goes last, waiting up to 5000 ms. */
zor_status zor_write_setup(zor_device *dev, const zor_setup *setup);
zor_status zor_write_speaker_setup(zor_device *dev, const zor_speaker_setup *setup);
zor_status zor_write_adhoc(zor_device *dev, const zor_adhoc *adhoc);

#ifdef __cplusplus
}
#endif

#endif
