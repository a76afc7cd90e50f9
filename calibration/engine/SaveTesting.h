// The places where tests step into a save or a recovery (SaveJournal.h):
// a hook between the file steps, and the folder's flush and the journal's
// read, which tests replace with calls that fail. The program leaves them
// as they are.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace save_journal {

// Called between the file steps of a save (after the journal is written,
// after the new files are opened, after each rename and removal); none by
// default. Tests stop the process there.
extern void (*stepHook)();
// Calls the hook when there is one.
void step();

// Flushes the entries of the open folder to the disk: fsync by default, and
// tests put a flush that fails in its place. 0, or -1 with errno set. A
// file system that cannot flush a folder (EINVAL, ENOTSUP and the like)
// leaves the renames as safe as they get there, and the save goes on; any
// other error (EROFS too) fails it.
extern int (*folderSync)(int folder);

// Reads a journal: read by default, and tests put a read that fails in its
// place. As read.
extern ssize_t (*journalRead)(int fd, void* buffer, size_t bytes);

}  // namespace save_journal
