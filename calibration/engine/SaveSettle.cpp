// Settling a journal left by a save that stopped (SaveSettle.h).
#include "SaveSettle.h"

#include <algorithm>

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
                remove(writerTemporary(e.fresh));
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
SettledJournal settleAndRemoveJournal(const Folder& folder, const std::string& journal, const Save::Record& r)
{
    Settled s = settle(folder, r);
    SettledJournal out;
    out.unrestored = std::move(s.unrestored);
    out.failed = !(s.clean && folder.removeIfThere(journal) && folder.flush());
    return out;
}

// Settles the record of a main file that does not exist. Its targets' names
// may be those of another file's companions (their names leave the
// extension out), so only the save's temporaries go, and, once it was
// ready, a previous file it kept goes back where nothing has the target's
// name. A kept file whose target's name something has taken makes the
// journal unusable: nothing is changed then, and that is returned. The
// journal goes once nothing of the save is left; a look-up that fails
// leaves it, with nothing changed.
SettledJournal settleMissing(const Folder& folder, const std::string& journal, const Save::Record& r)
{
    SettledJournal out;
    // What each kept file's name and target's name hold, looked up first.
    std::vector<bool> keptThere(r.entries.size(), false);
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const Save::Entry& e = r.entries[i];
        if (!r.ready || e.kept.empty())
            continue;
        const Look kept = folder.look(e.kept);
        const Look target = kept == Look::there ? folder.look(e.target) : kept;
        out.failed = target == Look::failed;
        if (target == Look::there)
            out.problem = kTaken;
        if (target != Look::absent)
            return out;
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
            remove(writerTemporary(e.fresh));
        }
        if (keptThere[i])
            clean = folder.moveToFree(e.kept, e.target) && clean;
    }
    out.failed = !(folder.flush() && clean && folder.removeIfThere(journal) && folder.flush());
    return out;
}

}  // namespace save_journal
