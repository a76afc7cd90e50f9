// Flushing a folder to the disk.
//
// A writer that renames a finished temporary file over its target has made
// the new name in the folder only: until the folder itself reaches the disk, a
// power cut can bring the old file back, with the temporary beside it. Each
// such writer flushes the target's folder after the rename.
#ifndef ZOR_SYNC_H
#define ZOR_SYNC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Flushes the folder that holds the UTF-8 path (the folder part of the path,
   "." for a bare name) to the disk. Returns 0 once it is flushed, and also where
   the file system cannot flush a folder at all (the flush fails with EINVAL,
   ENOTSUP, EOPNOTSUPP or ENOSYS). Returns nonzero, with errno saying why, when the
   folder cannot be opened or its flush fails with any other error, EROFS
   included: the rename done before may then not last a power cut. */
int zor_sync_folder_of(const char* path);

/* Nonzero for the errors by which a folder's flush says that the file system
   cannot flush a folder at all: EINVAL, ENOTSUP, EOPNOTSUPP, ENOSYS. EROFS is
   not one: a folder read-only from the start fails a write long before its
   flush, so EROFS from a flush means that the file system went read-only
   meanwhile, and what it held since its last commit never reaches the disk. */
int zor_cannot_flush_folders(int error);

#ifdef __cplusplus
}
#endif

#endif
