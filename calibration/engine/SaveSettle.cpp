// Settling a journal left by a save that stopped (SaveSettle.h), and the
// two ways in: a main file's own journal, and the journals of other files of
// its folder that do not exist.
#include "SaveSettle.h"

#include <dirent.h>

#include <algorithm>

namespace save_journal {

// Brings the folder to one set of files from what the record names: before
// "ready" nothing was moved and the new files go; once the main file is
// renamed in (its temporary is gone) the save is completed, and before that
// it is undone, the last step first. Any step may already have been done.
Settled settle(const Folder& folder, const Save::Record& r)
{
    Settled out;
    const auto remove = [&](const std::string& name) {
        if (!folder.removeIfThere(name))
            out.clean = false;
    };

    if (!r.ready) {
        if (!r.mainTemp.empty())
            remove(r.mainTemp);
        for (const Save::Entry& e : r.entries)
            if (!e.fresh.empty()) {
                remove(e.fresh);
                remove(e.fresh + ".tmp");
            }
    } else if (r.mainTemp.empty() || !folder.present(r.mainTemp)) {
        for (const Save::Entry& e : r.entries)
            if (!e.kept.empty())
                remove(e.kept);
    } else {
        for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
            if (!it->kept.empty()) {
                if (folder.present(it->kept) && !folder.move(it->kept, it->target))
                    out.unrestored.push_back({folder.file(it->target), folder.file(it->kept)});
            } else if (!it->fresh.empty() && !folder.present(it->fresh) && folder.present(it->target)) {
                // The new file was renamed in where there was none.
                if (!folder.removeIfThere(it->target))
                    out.unrestored.push_back({folder.file(it->target), juce::File()});
            }
            if (!it->fresh.empty())
                remove(it->fresh);
        }
        std::reverse(out.unrestored.begin(), out.unrestored.end());  // in the journal's order
        // The main file's temporary marks the save as undone: it goes last,
        // once the previous files are back on the disk. Were its removal to
        // reach the disk first, the save would be taken as completed and the
        // previous files removed.
        if (!out.unrestored.empty() || !folder.flush())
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
// journal goes once nothing of the save is left.
const char* settleMissing(const Folder& folder, const std::string& journal, const Save::Record& r)
{
    if (r.ready)
        for (const Save::Entry& e : r.entries)
            if (!e.kept.empty() && folder.present(e.kept) && folder.present(e.target))
                return kTaken;
    bool clean = true;
    const auto remove = [&](const std::string& name) { clean = folder.removeIfThere(name) && clean; };
    if (!r.mainTemp.empty())
        remove(r.mainTemp);
    for (const Save::Entry& e : r.entries) {
        if (!e.fresh.empty()) {
            remove(e.fresh);
            remove(e.fresh + ".tmp");
        }
        if (r.ready && !e.kept.empty() && folder.present(e.kept))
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
    if (!folder.isOpen() || !folder.present(journal))
        return {};
    const Reading reading = readJournal(folder, owner, journal);
    if (reading.problem != nullptr)
        return {{}, folder.file(journal), reading.problem, reading.problem == kUnreadable};
    // Without the main file, the journal is settled as every journal of a
    // missing file is, whether it is met by an open, a save or a save to a
    // new name: its targets may be another file's companions.
    struct stat st {};
    if (!folder.stat(owner.mainName, st) || !S_ISREG(st.st_mode)) {
        if (const char* problem = settleMissing(folder, journal, reading.record))
            return {{}, folder.file(journal), problem, false};
        return {};
    }
    return {settleAndClose(folder, journal, reading.record), {}, {}, false};
}

std::vector<UnusedJournal> recoverAbandoned(const juce::File& main, CompanionsOf companionsOf)
{
    std::vector<UnusedJournal> unused;
    const std::string mainName = main.getFileName().toStdString();
    const std::string extension = main.getFileExtension().toStdString();
    const std::string suffix = "-journal";
    if (extension.empty())
        return unused;
    const Folder folder(folderOf(main));
    if (!folder.isOpen())
        return unused;

    // The journals of other files of the extension, by name.
    std::vector<std::string> others;
    const int listing = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr && listing >= 0)
        ::close(listing);
    if (dir != nullptr) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() <= 1 + suffix.size() || name[0] != '.'
                || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string other = name.substr(1, name.size() - 1 - suffix.size());
            if (other != mainName && plainName(other) && other.size() > extension.size()
                && other.compare(other.size() - extension.size(), extension.size(), extension) == 0)
                others.push_back(other);
        }
        ::closedir(dir);
    }
    std::sort(others.begin(), others.end());

    for (const std::string& other : others) {
        if (folder.present(other))
            continue;
        const std::string journal = journalName(other);
        const Reading reading = readJournal(folder, ownerOf(folder.file(other), companionsOf), journal);
        const char* problem =
            reading.problem != nullptr ? reading.problem : settleMissing(folder, journal, reading.record);
        if (problem != nullptr)
            unused.push_back({folder.file(journal), problem});
    }
    return unused;
}

}  // namespace save_journal
