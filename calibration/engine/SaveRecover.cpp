// Recovery (SaveRecover.h): a main file's own journal, and the journals of
// missing files whose companions' names it may hold, each settled by the
// rules of SaveSettle.h.
#include "SaveRecover.h"

#include "SaveSettle.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace save_journal {

Recovered recover(const juce::File& main, CompanionsOf companionsOf)
{
    const Owner owner = ownerOf(main, companionsOf);
    const std::string journal = journalName(owner.mainName);
    if (!plainName(owner.mainName))
        return {};
    const Folder folder(owner.folder);
    Recovered out;
    const auto failed = [&] {
        out.unused = folder.file(journal);
        out.failure = folder.failure();
        out.error = folder.error();
        out.readOnly = folder.readOnly();
        return out;
    };
    if (!folder.isOpen())
        return folder.openError() == ENOENT ? out : failed();
    switch (folder.look(journal)) {
    case Look::absent: return out;
    case Look::failed: return failed();
    case Look::there: break;
    }
    const Reading reading = readJournal(folder, owner, journal);
    if (reading.gone)
        return out;
    if (reading.problem == kUnreadable) {
        out.unused = folder.file(journal);
        out.why = reading.problem;
        out.unreadable = true;
        out.error = reading.error;
        return out;
    }
    if (reading.failed)
        return failed();
    if (reading.problem != nullptr)
        return {{}, folder.file(journal), reading.problem, false, {}};
    // Without the main file, the journal is settled as every journal of a
    // missing file is, whether it is met by an open, a save or a save to a
    // new name: its targets may be another file's companions.
    struct stat st {};
    const Look found = folder.look(owner.mainName, st);
    if (found == Look::failed)
        return failed();
    const bool missing = found == Look::absent || !S_ISREG(st.st_mode);
    const SettledJournal settled = missing ? settleMissing(folder, journal, reading.record)
                                           : settleAndRemoveJournal(folder, journal, reading.record);
    if (settled.problem != nullptr)
        return {{}, folder.file(journal), settled.problem, false, {}};
    out.unrestored = settled.unrestored;
    if (settled.failed)
        failed();
    return out;
}

namespace {

// True when any of the names is one of `mine`.
bool anyOf(const std::set<std::string>& names, const std::set<std::string>& mine)
{
    for (const std::string& name : names)
        if (mine.count(name) != 0)
            return true;
    return false;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<UnusedJournal> recoverAbandoned(const juce::File& main, CompanionsOf companionsOf)
{
    std::vector<UnusedJournal> unused;
    const Owner owner = ownerOf(main, companionsOf);
    const std::string& mainName = owner.mainName;
    const std::string extension = main.getFileExtension().toStdString();
    const Folder folder(owner.folder);
    const auto failed = [&](const juce::File& what) {
        unused.push_back({what, folder.failure(), true, folder.readOnly()});
        return unused;
    };
    if (!folder.isOpen())
        return folder.openError() == ENOENT ? unused : failed(fileOf(folder.path()));

    // The journals of other files, by name. A listing cut short by an error
    // may have missed one.
    std::vector<std::string> others;
    const int listing = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        folder.failed("list", "");
        if (listing >= 0)
            ::close(listing);
        return failed(fileOf(folder.path()));
    }
    bool listed = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0)
                listed = folder.failed("list", "");
            break;
        }
        const std::string other = mainOfJournal(entry->d_name);
        if (!other.empty() && other != mainName && plainName(other))
            others.push_back(other);
    }
    ::closedir(dir);
    if (!listed)
        return failed(fileOf(folder.path()));
    std::sort(others.begin(), others.end());

    for (const std::string& other : others) {
        const std::string journal = journalName(other);
        const Owner otherOwner = ownerOf(folder.file(other), companionsOf);
        if (!anyOf(otherOwner.companions, owner.companions)) {
            // Not this file's business; a journal of its extension that
            // cannot be read is told, as it may hide a save of that file.
            struct stat st {};
            if (extension.empty() || other.size() <= extension.size() || !endsWith(other, extension)
                || ::fstatat(folder.fd(), other.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
                continue;
            if (const int error = journalReadError(folder, journal))
                unused.push_back({folder.file(journal), std::string(kUnreadable) + ": " + std::strerror(error)});
            continue;
        }
        const Look found = folder.look(other);
        if (found == Look::failed)
            return failed(folder.file(journal));
        if (found == Look::there)
            continue;
        const Reading reading = readJournal(folder, otherOwner, journal);
        if (reading.gone)
            continue;
        if (reading.problem == kUnreadable) {
            // It may name this file's companions: what they are cannot be told.
            errno = reading.error;
            folder.failed("read", journal);
            return failed(folder.file(journal));
        }
        SettledJournal settled;
        settled.problem = reading.problem;
        settled.failed = reading.failed;
        if (settled.problem == nullptr && !settled.failed)
            settled = settleMissing(folder, journal, reading.record);
        if (settled.failed)
            return failed(folder.file(journal));
        const char* const problem = settled.problem;
        if (problem != nullptr)
            unused.push_back({folder.file(journal), problem});
    }
    return unused;
}

}  // namespace save_journal
