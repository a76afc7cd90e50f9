// The names of a save's files (SaveNames.h).
#include "SaveNames.h"

namespace save_journal {

namespace {

const std::string kJournalEnd = "-journal";
const std::string kTemporaryEnd = ".tmp";

const char* partOf(Temporary kind)
{
    return kind == Temporary::saving ? "-saving" : "-previous";
}

}  // namespace

std::string journalName(const std::string& mainName)
{
    return "." + mainName + kJournalEnd;
}

std::string mainOfJournal(const std::string& name)
{
    // The size test keeps the main name non-empty: ".a-journal" gives "a", while ".-journal" gives
    // "".
    if (name.size() <= 1 + kJournalEnd.size() || name[0] != '.'
        || name.compare(name.size() - kJournalEnd.size(), kJournalEnd.size(), kJournalEnd) != 0)
        return {};
    return name.substr(1, name.size() - 1 - kJournalEnd.size());
}

std::string temporaryName(const std::string& target, Temporary kind, int n)
{
    // For target "x.wav", Temporary::saving and n 2, this gives ".x.wav-saving2.tmp"; n 0 or below
    // adds no number.
    return "." + target + partOf(kind) + (n > 0 ? std::to_string(n) : std::string()) + kTemporaryEnd;
}

bool isTemporaryName(const std::string& name, const std::string& target, Temporary kind)
{
    const std::string start = "." + target + partOf(kind);
    // Only digits may sit between the start and ".tmp": the first non-digit must be where ".tmp"
    // begins. So ".x-saving.tmp" and ".x-saving12.tmp" match, but ".x-saving1a.tmp" does not.
    return name.size() >= start.size() + kTemporaryEnd.size() && name.compare(0, start.size(), start) == 0
        && name.compare(name.size() - kTemporaryEnd.size(), kTemporaryEnd.size(), kTemporaryEnd) == 0
        && name.find_first_not_of("0123456789", start.size()) == name.size() - kTemporaryEnd.size();
}

std::string writerTemporary(const std::string& newFile)
{
    // Unlike temporaryName, no leading dot is added.
    return newFile + kTemporaryEnd;
}

}  // namespace save_journal
