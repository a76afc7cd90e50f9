// Settling a journal left by a save that stopped (SaveSettle.h), and the
// two ways in: a main file's own journal, and the journals of other files of
// its folder that do not exist.
#include "SaveSettle.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace save_journal {

// Brings the folder to one set of files from what the record names: before
// "ready" nothing was moved and the new files go; once the main file is
// renamed in (its temporary is gone) the save is completed, and before that
// it is undone, the last step first. Any step may already have been done.
// A look-up that fails stops the settling where it is: what is left is
// settled again later from the same record.
Settled settle(const Folder& folder, const Save::Record& r)
{
    Settled out;
    const auto remove = [&](const std::string& name) {
        if (!folder.removeIfThere(name))
            out.clean = false;
    };
    const auto stopped = [&] {
        out.clean = false;
        return out;
    };

    const Look mainTemp = !r.ready || r.mainTemp.empty() ? Look::absent : folder.look(r.mainTemp);
    if (mainTemp == Look::failed)
        return stopped();
    if (!r.ready) {
        if (!r.mainTemp.empty())
            remove(r.mainTemp);
        for (const Save::Entry& e : r.entries)
            if (!e.fresh.empty()) {
                remove(e.fresh);
                remove(e.fresh + ".tmp");
            }
    } else if (mainTemp == Look::absent) {
        for (const Save::Entry& e : r.entries)
            if (!e.kept.empty())
                remove(e.kept);
    } else {
        for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
            if (!it->kept.empty()) {
                const Look kept = folder.look(it->kept);
                if (kept == Look::failed)
                    return stopped();
                if (kept == Look::there && !folder.move(it->kept, it->target))
                    out.unrestored.push_back({folder.file(it->target), folder.file(it->kept)});
            } else if (!it->fresh.empty()) {
                // The new file was renamed in where there was none.
                const Look fresh = folder.look(it->fresh);
                const Look target = fresh == Look::absent ? folder.look(it->target) : fresh;
                if (target == Look::failed)
                    return stopped();
                if (fresh == Look::absent && target == Look::there && !folder.removeIfThere(it->target))
                    out.unrestored.push_back({folder.file(it->target), juce::File()});
            }
            if (!it->fresh.empty())
                remove(it->fresh);
        }
        std::reverse(out.unrestored.begin(), out.unrestored.end());  // in the journal's order
        // The main file's temporary marks the save as undone: it goes last,
        // once every other step is done and the previous files are back on
        // the disk. Were it removed first, the save would be taken as
        // completed: the previous files removed, and a new file left behind
        // for good.
        if (!out.unrestored.empty() || !out.clean || !folder.flush())
            out.clean = false;
        else
            remove(r.mainTemp);
    }
    if (!folder.flush())
        out.clean = false;
    return out;
}

// Settles the record and removes the journal once nothing of the save is left.
std::vector<Unrestored> settleAndClose(const Folder& folder, const std::string& journal, const Save::Record& r)
{
    Settled s = settle(folder, r);
    if (s.clean && folder.removeIfThere(journal))
        folder.flush();
    return s.unrestored;
}

// Settles the record of a main file that does not exist. Its targets' names
// may be those of another file's companions (their names leave the
// extension out), so only the save's temporaries go, and, once it was
// ready, a previous file it kept goes back where nothing has the target's
// name. A kept file whose target's name something has taken makes the
// journal unusable: nothing is changed then, and that is returned. The
// journal goes once nothing of the save is left; a look-up that fails
// leaves it, with nothing changed.
const char* settleMissing(const Folder& folder, const std::string& journal, const Save::Record& r)
{
    // What each kept file's name and target's name hold, looked up first.
    std::vector<bool> keptThere(r.entries.size(), false);
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const Save::Entry& e = r.entries[i];
        if (!r.ready || e.kept.empty())
            continue;
        const Look kept = folder.look(e.kept);
        const Look target = kept == Look::there ? folder.look(e.target) : kept;
        if (target == Look::failed)
            return nullptr;
        if (target == Look::there)
            return kTaken;
        keptThere[i] = kept == Look::there;
    }
    bool clean = true;
    const auto remove = [&](const std::string& name) { clean = folder.removeIfThere(name) && clean; };
    if (!r.mainTemp.empty())
        remove(r.mainTemp);
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const Save::Entry& e = r.entries[i];
        if (!e.fresh.empty()) {
            remove(e.fresh);
            remove(e.fresh + ".tmp");
        }
        if (keptThere[i])
            clean = folder.moveToFree(e.kept, e.target) && clean;
    }
    clean = folder.flush() && clean;
    if (clean && folder.removeIfThere(journal))
        folder.flush();
    return nullptr;
}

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
    if (!folder.failure().empty())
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
    if (found == Look::absent || !S_ISREG(st.st_mode)) {
        if (const char* problem = settleMissing(folder, journal, reading.record))
            return {{}, folder.file(journal), problem, false, {}};
    } else {
        out.unrestored = settleAndClose(folder, journal, reading.record);
    }
    if (!folder.failure().empty())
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
    const std::string suffix = "-journal";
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
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0)
                folder.failed("list", "");
            break;
        }
        const std::string name = entry->d_name;
        if (name.size() <= 1 + suffix.size() || name[0] != '.'
            || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string other = name.substr(1, name.size() - 1 - suffix.size());
        if (other != mainName && plainName(other))
            others.push_back(other);
    }
    ::closedir(dir);
    if (!folder.failure().empty())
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
        const char* problem = reading.problem;
        if (problem == nullptr && !reading.failed)
            problem = settleMissing(folder, journal, reading.record);
        if (!folder.failure().empty())
            return failed(folder.file(journal));
        if (problem != nullptr)
            unused.push_back({folder.file(journal), problem});
    }
    return unused;
}

}  // namespace save_journal
