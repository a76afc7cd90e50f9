// The text of a save's journal (SaveJournalText.cpp) and what reading it
// back gives.
#pragma once

#include "SaveFolder.h"
#include "SaveNames.h"

#include <set>
#include <string>
#include <vector>

namespace save_journal {

// The first line of a journal.
extern const char* const kHeader;

// A name as a journal writes it: the hexadecimal digits of its bytes ("-": none).
std::string hex(const std::string& text);

// The main file whose save may be recovered: its folder, its name and the
// names of its companions there.
struct Owner
{
    std::string folder;
    std::string mainName;
    std::set<std::string> companions;
};
Owner ownerOf(const juce::File& main, CompanionsOf companionsOf);

// Why a journal is not used, for messages.
extern const char* const kNotAJournal;
extern const char* const kDamaged;
extern const char* const kForeign;
extern const char* const kNotPlain;
extern const char* const kTaken;
extern const char* const kUnreadable;

// The record a journal holds, or why it cannot be used. A journal cut short
// while it was first written gives what it holds up to the cut (without
// "ready"); anything else that is not what a save of the owner writes makes
// it unusable, and so does a read that fails.
struct Reading
{
    Save::Record record;
    const char* problem = nullptr;  // none: the record can be used
    int error = 0;                  // kUnreadable: the error of the open or read that failed
    bool gone = false;              // the journal is not there (any more)
    bool failed = false;            // a look-up of a file it names failed (the folder's failure())
};
Reading readJournal(const Folder& folder, const Owner& owner, const std::string& journal);
// Whether the journal can be read, without using it: 0, or the error of
// the open or read that failed (a link, or anything but a file, is not
// read and gives 0).
int journalReadError(const Folder& folder, const std::string& journal);

}  // namespace save_journal
