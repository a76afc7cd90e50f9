// Recovery (SaveRecover.cpp): what a save that stopped left in a folder,
// brought back to one set of files before the folder's files are read or
// saved again (SaveJournal.h says how a save and its journal work).
#pragma once

#include "SaveJournal.h"

#include <string>
#include <vector>

namespace save_journal {

// What recovery did.
struct Recovered
{
    // The files it could not put back: empty when the main file and its
    // companions are one set (the previous or the new one).
    std::vector<Unrestored> unrestored;
    // A journal it did not use and left as it was (none: there was none, or
    // it was used): it names files that are not the main file's own, names a
    // link, or is damaged. Nothing was changed then.
    juce::File unused;
    std::string why;  // why it was not used, for a message
    // The journal could not be read: what its save left cannot be told, and
    // the files it may name are not to be read as one set.
    bool unreadable = false;
    // A file-system call failed (its error, as "Could not ..."): whether the
    // folder holds a journal, or what its save left, could not be told, or
    // the save could not be settled. The journal stays, and the files are
    // not to be read as one set. "" when nothing failed.
    std::string failure;
    // The error of that call, or of the journal's open or read when it was
    // unreadable (0: none, or none was given).
    int error = 0;
    // That call would have changed the folder's files, which cannot be
    // written (a read-only file system, no permission).
    bool readOnly = false;
};

// Completes or undoes a save of `main` that stopped before its end (nothing
// to do without its journal), then removes the journal and the save's
// temporary files. When `main` does not exist, its journal is settled as
// recoverAbandoned settles those of missing files. Run under the folder's
// lock.
Recovered recover(const juce::File& main, CompanionsOf companionsOf);

// A journal that was found and not used, and why.
struct UnusedJournal
{
    juce::File journal;  // the folder itself, when its files could not be listed
    std::string why;
    // A file-system call failed (`why` is its error): the journal stays, and
    // the folder's files are not to be read as sets.
    bool failed = false;
    // That call would have changed the folder's files, which cannot be
    // written (a read-only file system, no permission).
    bool readOnly = false;
};

// Settles the journals of main's folder left by saves of other files that
// do not exist (a Save As to a new name cut short) and whose companions
// have the names of main's: their temporaries go, and a previous file they
// kept goes back where nothing has taken its name; no other file is
// removed or replaced. Journals it cannot use, or could not finish
// settling, stay and are returned. The journals of other missing files are
// their own files' business: left as they are, and returned (not failed)
// only when one of main's extension cannot be read. Run under the folder's
// lock.
std::vector<UnusedJournal> recoverAbandoned(const juce::File& main, CompanionsOf companionsOf);

}  // namespace save_journal
