/* Settings files ("*.zor"): INI text with the sections version, control, setup,
 * inputs, presets and calibration. Format 5 is written; formats 3, 4 and 5 are
 * read. Writers append one section to a file the caller opened (fopen_utf8,
 * mode "w"); loaders open the file by path themselves. All return a zor_status:
 * 0 success, 1 failure, 5 out of memory.
 */
#ifndef ZOR_FILE_H
#define ZOR_FILE_H

#include <stdio.h>
#include <iniparser/dictionary.h>

#include "zor_settings.h"
#include "zor_models.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Token tables (the index is the value stored in a record) ---- */
extern const char* const zor_tokens_switch[2];
extern const char* const zor_tokens_preset[10];
extern const char* const zor_tokens_line_level[2];
extern const char* const zor_tokens_polarity[2];
extern const char* const zor_tokens_phono_type[4];
extern const char* const zor_tokens_analog_filter[2];
extern const char* const zor_tokens_usb_audio_class[2];
extern const char* const zor_tokens_speaker_size[3];
extern const char* const zor_tokens_xover_order[6];
extern const char* const zor_tokens_hdmi_show[5];
extern const char* const zor_tokens_limiter[3];
extern const char* const zor_tokens_eq_type[33];

/* Result of a list reader when the key is absent or holds more items than the
 * capacity: no expected count equals it. */
#define ZOR_LIST_FAILED (-1)

/* ---- Writing format 5: each appends one section (with its comment block) ---- */
int zor_save_version(FILE* f, int model);
int zor_save_control(const zor_control* c, FILE* f);
int zor_save_setup(const zor_setup* s, FILE* f, int model);
int zor_save_inputs(const zor_inputs* in, FILE* f, int model);
int zor_save_presets(const zor_presets* p, FILE* f);
int zor_save_calibration(const zor_calibration* cal, FILE* f);

/* Writes a whole settings file: version, then each section whose record is
 * given (null skips it), in file order, stopping at the first that fails. The
 * text goes to a temporary file beside `path` that replaces `path` only when
 * everything was written, so a failed save leaves the previous file intact;
 * after the rename the folder is flushed to the disk (zor_sync_folder_of), and
 * a flush that fails fails the save with the new file in place. */
int zor_save_settings_file(const char* path, int model, const zor_control* control, const zor_setup* setup,
                           const zor_inputs* inputs, const zor_presets* presets, const zor_calibration* calibration);

/* What a failed whole-file save met, for the message that tells the user. */
typedef struct zor_save_report {
    int error;       /* errno of the file-system call that failed; 0 when none did (a record could not be written) */
    int replaced;    /* nonzero when the new file had replaced the target before the failure (its folder's flush) */
    int left_error;  /* nonzero (errno) when the temporary file could not be removed; `left` is then its path */
    char left[4096];
} zor_save_report;

/* 0 when the whole file at path can be opened and read, else the errno of the
 * open or the read that failed. The loaders take a read that fails for the end
 * of the file: a caller looks here first, to name a disk error as such. */
int zor_file_read_error(const char* path);

/* zor_save_settings_file, filling `report` (when not null; zeroed first). */
int zor_save_settings_file_report(const char* path, int model, const zor_control* control, const zor_setup* setup,
                                  const zor_inputs* inputs, const zor_presets* presets,
                                  const zor_calibration* calibration, zor_save_report* report);

/* Section writers on records that are already valid. Names are read no
 * further than their arrays; a name outside the device's alphabet (which would
 * not read back as written) fails its section. */
int zor_dump_control(const zor_control* c, FILE* f);
int zor_dump_setup(const zor_setup* s, FILE* f);
int zor_dump_inputs(const zor_inputs* in, FILE* f);
int zor_dump_presets(const zor_presets* p, FILE* f);
int zor_dump_calibration(const zor_calibration* cal, FILE* f);

/* ---- Reading format 5, one section into a record holding defaults ----
 * 0 when every required key was present and valid, else 1. No range checks. */
int zor_parse_control(zor_control* c, const char* path);
int zor_parse_setup(zor_setup* s, const char* path);
int zor_parse_inputs(zor_inputs* in, const char* path);
int zor_parse_presets(zor_presets* p, const char* path);
int zor_parse_calibration(zor_calibration* cal, const char* path);

/* ---- Loading any format (3, 4, 5) for a target model, with defaults,
 * completion, conversion between models and validation ---- */
int zor_load_file_version(int* file_format, int* model, const char* path);
int zor_load_control(zor_control* c, const char* path);
int zor_load_setup(zor_setup* s, const char* path, int model);
int zor_load_inputs(zor_inputs* in, const char* path, int model);
int zor_load_presets(zor_presets* p, const char* path);
int zor_load_calibration(zor_calibration* cal, const char* path, int model);
/* The same from a settings dictionary already loaded (iniparser_load), so
 * that a file is read once for all its sections; NULL is refused (1). */
int zor_load_file_version_dict(int* file_format, int* model, dictionary* d);
int zor_load_control_dict(zor_control* c, dictionary* d);
int zor_load_setup_dict(zor_setup* s, dictionary* d, int model);
int zor_load_inputs_dict(zor_inputs* in, dictionary* d, int model);
int zor_load_presets_dict(zor_presets* p, dictionary* d);
int zor_load_calibration_dict(zor_calibration* cal, dictionary* d, int model);

/* ---- Dictionary helpers giving the values their syntax ---- */
/* printf-style entry under `key` (case kept); 0, or 1 on failure. */
int zor_dict_setf(dictionary* d, const char* key, const char* fmt, ...);
/* Number list: count of numbers found (at most `capacity` stored), or
 * ZOR_LIST_FAILED when absent, more than `capacity`, or holding a number that
 * is not finite or beyond a float's range. */
int zor_dict_get_floats(dictionary* d, const char* key, float* values, int capacity);
/* Token list (longest table entry at each position). Same results. */
int zor_dict_get_tokens(dictionary* d, const char* key, const char* const* table, int table_size,
                        int* indexes, int capacity);
/* Index of the first table entry equal to `text` (case-sensitive), or -1. */
int zor_token_index(const char* text, const char* const* table, int table_size);
/* First index in first..end-1 whose name equals `text`, or -1. */
int zor_name_index(const char* text, const char* (*name)(int), int first, int end);
/* The four equaliser lists of one channel: cells read, or ZOR_LIST_FAILED. */
int zor_dict_get_eq(dictionary* d, const char* section, const char* cellset, zor_eq* cells, int n);
int zor_dict_set_eq(dictionary* d, const char* section, const char* cellset, const zor_eq* cells, int n);
/* "version:file_format" as an integer, 0 when absent. */
int zor_file_format(dictionary* d);

/* ---- Syntax comment blocks ---- */
/* label, then the first `count` entries joined by " | ", then a line end. */
void zor_print_tokens(FILE* f, const char* label, const char* const* table, int count);
/* label, then the names of first..end-1 joined by " | ", then a line end. */
void zor_print_names(FILE* f, const char* label, const char* (*name)(int), int first, int end);
void zor_print_control_syntax(FILE* f);
void zor_print_setup_syntax(FILE* f);
void zor_print_inputs_syntax(FILE* f);
void zor_print_presets_syntax(FILE* f);
void zor_print_calibration_syntax(FILE* f);

#ifdef __cplusplus
}
#endif

#endif
