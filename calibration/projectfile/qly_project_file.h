/* The measurement project file's text: the main dictionary (sections
 * "format" .. "noise"), the mixer dictionary ("mixer", "bmgt") and the ten
 * preset dictionaries ("preset_1" .. "preset_10"). Plain functions on the
 * project record, built on the settings dictionary (iniparser): they touch
 * neither the device nor any window.
 *
 * Writers print one dictionary to an open file; the caller chooses the file
 * (the save flow writes to a temporary beside the target and renames it).
 * Readers load the whole file given by path and fill the record; their
 * "_dict" forms read a dictionary the caller loaded, so that a file is read
 * once for all of them. Keys are
 * written in their own case and looked up without regard to case.
 *
 * A file is outside input. Besides a required key that is absent, a reader
 * refuses numbers the record cannot hold (loudspeaker, microphone and room
 * counts, output connectors, the sample rate, a subwoofer on the first
 * loudspeaker, the model class and speaker format); it clamps selections and
 * view indices into range, table indices, the analysis window length and the
 * tracking tuning into the ranges the pages offer, and tuning values into the
 * ranges of the device and the analysis library (an unknown EQ type makes the
 * cell off); a number that is not finite counts as absent. Names are written
 * quoted so that ";", "#" and outer blanks survive; a name holding both quote
 * characters also goes whole under a "_hex" companion key, which a reader
 * takes only beside the quoted form the writer gives that name. */
#ifndef QLY_PROJECT_FILE_H
#define QLY_PROJECT_FILE_H

#include <stdint.h>
#include <stdio.h>

#include <iniparser/dictionary.h>

#include "calibration/engine/qly_project.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value a required number is looked up with; stored, it counts as absent. */
#define QLY_PROJECT_SENTINEL (-1000)

/* ---- Key access ----------------------------------------------------------- */

/* The int form of "section:key" (decimal, 0x hexadecimal, leading-0 octal);
   def when absent. */
int project_get_int(dictionary* d, const char* section, const char* key, int def);
/* The float form; def when absent. */
double project_get_double(dictionary* d, const char* section, const char* key, double def);
/* The mask form (unsigned decimal); (uint64_t)-1000 when absent. */
uint64_t project_get_u64(dictionary* d, const char* section, const char* key);
/* Enters "section:key" = value keeping the key's case; 0 when entered. */
int project_set(dictionary* d, const char* section, const char* key, const char* value);

/* ---- Main dictionary ------------------------------------------------------ */

/* Writes sections "format" .. "noise" of p. 0 written; 1 an entry could not
   be entered (nothing printed); 5 no dictionary ("Error: could not create
   dictionary.\n" on stderr). */
int write_project_main(const qly_project* p, FILE* f);
/* Loads path and fills p from the main dictionary. 0 read; 1 the file cannot
   be loaded ("Error: could not load config file.\n" on stderr, p unchanged),
   a required key is absent or a value is refused (the fields read before
   hold the file's values: the caller restores the project). */
int read_project_main(qly_project* p, const char* path);
/* The same from a loaded dictionary (NULL: 1). */
int read_project_main_dict(qly_project* p, dictionary* d);

/* ---- Mixer and preset dictionaries ---------------------------------------- */

/* Writes sections "mixer" and "bmgt" of p's working mixer; results as
   write_project_main. */
int write_mixer_sections(const qly_project* p, FILE* f);
/* Fills p's working mixer from "mixer" and "bmgt"; results as
   read_project_main. nchan_spk must already hold the file's value. */
int read_mixer_sections(qly_project* p, const char* path);
/* The same from a loaded dictionary (NULL: 1). */
int read_mixer_sections_dict(qly_project* p, dictionary* d);

/* Writes "preset_1" .. "preset_10"; stops at the first preset that fails and
   returns its result, else 0. */
int write_preset_sections(const qly_project* p, FILE* f);
/* One preset (0..9) as section `section`: 0 written; -1 an entry could not
   be entered (nothing printed); 5 no dictionary. */
int write_preset_section(const qly_project* p, int preset, const char* section, FILE* f);
/* Reads presets 0..9 in turn; returns how many were read before the first
   that fails (10 all; 0 when the file cannot be loaded). */
int read_preset_sections(qly_project* p, const char* path);
/* The same from a loaded dictionary (NULL: 0). */
int read_preset_sections_dict(qly_project* p, dictionary* d);
/* Fills preset `preset` from one section of d, starting from a copy of the
   working mixer; 0, or 1 when a required key is absent or preset is no
   preset index. */
int read_preset_section(qly_project* p, int preset, const char* section, dictionary* d);

#ifdef __cplusplus
}
#endif

#endif
