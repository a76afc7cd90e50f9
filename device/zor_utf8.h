// UTF-8 file names.
//
// Paths and open modes are UTF-8 texts everywhere in both programs. Files the
// programs open themselves (settings files they write, WAV and text files) go
// through fopen_utf8, which hands the name to the operating system in the form
// it expects: UTF-16 on Windows, the UTF-8 bytes themselves elsewhere.
#ifndef ZOR_UTF8_H
#define ZOR_UTF8_H

#include <stdio.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the file named by the UTF-8 path with the UTF-8 stdio mode ("rb", "w",
   ...). Both texts are converted with utf8_to_wide first. Returns the open file,
   or NULL when a text is not valid UTF-8 (or NULL) or the open fails. */
FILE* fopen_utf8(const char* path, const char* mode);

/* Converts a zero-terminated UTF-8 text into a newly allocated, zero-terminated
   UTF-16 text (surrogate pairs above U+FFFF); the caller releases it with free().
   Returns NULL for a NULL text, malformed UTF-8 (bad lead or continuation bytes,
   overlong forms, surrogates, values above U+10FFFF) or when memory is short. */
char16_t* utf8_to_wide(const char* text);

/* Renames the file 'from' to 'to' (UTF-8 paths), replacing an existing 'to'.
   Writers use it to move a completed temporary file over its target. Returns 0 on
   success, nonzero on failure (invalid UTF-8 included). */
int rename_utf8(const char* from, const char* to);

/* Deletes the file named by the UTF-8 path. Returns 0 on success, else nonzero. */
int remove_utf8(const char* path);

#ifdef __cplusplus
}
#endif

#endif
