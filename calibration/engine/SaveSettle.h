// The rules by which a journal left by a save that stopped is settled
// (SaveSettle.cpp): completed or undone when its main file exists, and
// otherwise only its own temporaries removed.
#pragma once

#include "SaveJournalText.h"

#include <vector>

namespace save_journal {

// What settling did.
struct Settled
{
    std::vector<Unrestored> unrestored;
    bool clean = true;  // no file of the save is left but the journal, and the folder is flushed
};

// What settling a journal, and removing it once nothing of its save is
// left, did.
struct SettledJournal
{
    std::vector<Unrestored> unrestored;  // the files it could not put back
    const char* problem = nullptr;       // why the journal was not used (nothing was changed); none: it was
    // A file-system call failed (the folder's failure() says which): the
    // journal stays.
    bool failed = false;
};

// Completes or undoes the save of an existing main file that the record names.
Settled settle(const Folder& folder, const Save::Record& r);
// As settle, then removes the journal once nothing of the save is left.
SettledJournal settleAndRemoveJournal(const Folder& folder, const std::string& journal, const Save::Record& r);
// Settles the record of a main file that does not exist.
SettledJournal settleMissing(const Folder& folder, const std::string& journal, const Save::Record& r);

}  // namespace save_journal
