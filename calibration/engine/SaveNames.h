// The names of the files a save makes beside its main file (SaveJournal.h),
// made and recognised here only: the journal, the temporaries of the new
// files ("-saving") and of the previous files moved aside ("-previous"),
// each numbered when a name is taken, and the temporary a writer of a new
// file writes it under until it is closed.
#pragma once

#include <string>

namespace save_journal {

// The journal's name beside the main file of that name: ".<main>-journal".
std::string journalName(const std::string& mainName);
// The main file's name of the journal's name; "" when it is not one.
std::string mainOfJournal(const std::string& name);

// What a temporary beside a target holds.
enum class Temporary
{
    saving,    // the target's new file
    previous,  // the target's previous file, moved aside
};
// The temporary's name: ".<target>-saving<n>.tmp" (no number when n is 0),
// or "-previous" for a previous file.
std::string temporaryName(const std::string& target, Temporary kind, int n);
// True when the name is one of the target's temporaries of that kind
// (any number).
bool isTemporaryName(const std::string& name, const std::string& target, Temporary kind);

// The name a writer of a new file writes it under until it is closed (the
// WAV writer, analysis/wav.h): the new file's name followed by ".tmp".
std::string writerTemporary(const std::string& newFile);

}  // namespace save_journal
