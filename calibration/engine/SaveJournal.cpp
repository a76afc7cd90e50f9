// The steps of a save (SaveJournal.h): the journal first, the new files
// under temporary names, then the exchange, each step on the disk before
// the next that relies on it.
#include "SaveJournal.h"

#include "SaveSettle.h"
#include "SaveTesting.h"

#include <algorithm>
#include <cstdio>

namespace save_journal {

void (*stepHook)() = nullptr;
int (*folderSync)(int) = ::fsync;
ssize_t (*journalRead)(int, void*, size_t) = ::read;

void step()
{
    if (stepHook != nullptr)
        stepHook();
}

namespace {

// A name beside the target that is free (nothing there, not even a link),
// with its ".tmp" form free too; "" when a look-up fails.
std::string freeName(const Folder& folder, const std::string& target, Temporary kind)
{
    for (int n = 0;; ++n) {
        const std::string name = temporaryName(target, kind, n);
        Look found = folder.look(name);
        if (found == Look::absent)
            found = folder.look(writerTemporary(name));
        if (found == Look::failed)
            return {};
        if (found == Look::absent)
            return name;
    }
}

}  // namespace

Save::Save(const juce::File& main) : main_(main) {}

Save::~Save()
{
    if (open_)
        abandon();
    closeJournal();
}

void Save::closeJournal()
{
    if (journalFd_ >= 0) {
        ::close(journalFd_);
        journalFd_ = -1;
    }
}

bool Save::journalInPlace() const
{
    struct stat st {};
    return folder_ != nullptr && folder_->look(journalName_, st) == Look::there && S_ISREG(st.st_mode)
        && identityOf(st) == journalId_;
}

std::vector<Unrestored> Save::settleAndClose(const Record& r)
{
    const Settled s = settle(*folder_, r);
    leftJournal_ = !(s.clean && journalInPlace() && folder_->removeIfThere(journalName_));
    if (!leftJournal_)
        folder_->flush();
    return s.unrestored;
}

bool Save::begin(const std::vector<Companion>& companions)
{
    refusal_ = Refusal::failed;
    record_ = Record();
    newFiles_.clear();
    newMade_.clear();
    newUnknown_.clear();
    const std::string folder = folderOf(main_);
    folder_ = std::make_unique<Folder>(folder);
    if (!folder_->isOpen())
        return false;

    // Every name the save makes, and the journal's text.
    const std::string mainName = main_.getFileName().toStdString();
    journalName_ = journalName(mainName);
    record_.mainTemp = freeName(*folder_, mainName, Temporary::saving);
    if (record_.mainTemp.empty())
        return false;
    mainTemp_ = folder_->file(record_.mainTemp);
    std::vector<std::string> names {journalName_, record_.mainTemp};
    std::string text = std::string(kHeader) + "\nmain " + hex(record_.mainTemp) + "\n";
    for (const Companion& c : companions) {
        Entry e;
        e.target = c.target.getFileName().toStdString();
        if (folderOf(c.target) != folder || !plainName(e.target))
            return false;
        // What is there is moved aside and back: a folder or a link would be
        // hidden, and a journal that names it is not used.
        struct stat st {};
        const Look found = folder_->look(e.target, st);
        if (found == Look::failed)
            return false;
        const bool there = found == Look::there;
        if (there && !S_ISREG(st.st_mode)) {
            refusal_ = Refusal::notAFile;
            refusedTarget_ = c.target;
            refusedFound_ = S_ISDIR(st.st_mode) ? Found::folder : S_ISLNK(st.st_mode) ? Found::link : Found::other;
            return false;
        }
        juce::File fresh;
        if (c.replaced) {
            e.fresh = freeName(*folder_, e.target, Temporary::saving);
            if (e.fresh.empty())
                return false;
            fresh = folder_->file(e.fresh);
            names.push_back(writerTemporary(e.fresh));
        }
        if (there) {
            e.kept = freeName(*folder_, e.target, Temporary::previous);
            if (e.kept.empty())
                return false;
            names.push_back(e.kept);
        }
        newFiles_.push_back(fresh);
        newMade_.emplace_back();
        newUnknown_.push_back(false);
        if (e.fresh.empty() && e.kept.empty())
            continue;  // nothing to do for it
        record_.entries.push_back(e);
        text += "file " + hex(e.target) + " " + hex(e.fresh) + " " + hex(e.kept) + "\n";
    }
    size_t longest = 0;
    for (const std::string& name : names)
        longest = std::max(longest, name.size());
    if (longest > folder_->nameMax()) {
        refusal_ = Refusal::nameTooLong;
        nameExcess_ = longest - folder_->nameMax();
        return false;
    }

    // A new journal only: one left behind must have been settled first.
    journalFd_ = folder_->create(journalName_);
    if (journalFd_ < 0)
        return false;
    struct stat st {};
    // Without its identity the journal cannot be told from a file put in
    // its place: it stays, and `recover` settles it (it names nothing yet).
    const bool made = ::fstat(journalFd_, &st) == 0 || folder_->failed("look up", journalName_);
    if (made)
        journalId_ = identityOf(st);
    if (!made || !writeAndSync(*folder_, journalFd_, journalName_, text) || !folder_->flush()) {
        closeJournal();
        if (journalInPlace())
            folder_->removeIfThere(journalName_);
        return false;
    }
    open_ = true;
    refusal_ = Refusal::none;
    step();
    return true;
}

FILE* Save::createMainTemp()
{
    if (!open_ || mainTempMade_)
        return nullptr;
    const int fd = folder_->create(record_.mainTemp);
    if (fd < 0)
        return nullptr;
    // The file is this save's from here on: without its identity, it is
    // left to `recover` (the journal names it) should the save give up.
    mainTempMade_ = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        folder_->failed("look up", record_.mainTemp);
        mainTempUnknown_ = true;
        ::close(fd);
        return nullptr;
    }
    mainTempId_ = identityOf(st);
    FILE* f = ::fdopen(fd, "w");
    if (f == nullptr)
        ::close(fd);
    return f;
}

juce::File Save::newFile(size_t i) const
{
    return i < newFiles_.size() ? newFiles_[i] : juce::File();
}

juce::File Save::writerTemporaryOf(size_t i) const
{
    return i < newFiles_.size() && newFiles_[i] != juce::File()
        ? folder_->file(writerTemporary(newFiles_[i].getFileName().toStdString()))
        : juce::File();
}

bool Save::madeNewFile(size_t i, const Identity* written)
{
    if (!open_ || i >= newFiles_.size() || newFiles_[i] == juce::File() || newMade_[i])
        return false;
    struct stat st {};
    const std::string name = newFiles_[i].getFileName().toStdString();
    const Look found = folder_->look(name, st);
    if (found == Look::failed) {
        newUnknown_[i] = true;
        return false;
    }
    if (found == Look::absent || !S_ISREG(st.st_mode) || (written != nullptr && !(identityOf(st) == *written))) {
        errno = 0;  // the writer's file is not at its name
        return folder_->failed("find the file written as", name);
    }
    newMade_[i] = identityOf(st);
    return true;
}

void Save::mayHaveMadeNewFile(size_t i)
{
    if (open_ && i < newUnknown_.size() && newFiles_[i] != juce::File() && !newMade_[i])
        newUnknown_[i] = true;
}

void Save::writerMayHaveLeft(size_t i)
{
    if (!open_ || i >= newUnknown_.size() || newFiles_[i] == juce::File() || newMade_[i])
        return;
    if (folder_->look(writerTemporary(newFiles_[i].getFileName().toStdString())) != Look::absent)
        newUnknown_[i] = true;
}

void Save::failedAt(const char* step, const juce::File& file, int error)
{
    if (folder_ != nullptr)
        folder_->failedAt(step, utf8(file), error);
}

std::string Save::failure() const
{
    return folder_ != nullptr ? folder_->failure() : std::string();
}

Save::Committed Save::commit()
{
    if (!open_)
        return Committed::undone;

    // The new files on the disk (each the one this save made) before the
    // journal says they are complete; "ready" goes through the journal's own
    // descriptor, and the journal must still have its name.
    bool complete = mainTempMade_ && folder_->syncFile(record_.mainTemp, &mainTempId_);
    for (size_t i = 0; i < newFiles_.size(); ++i)
        if (newFiles_[i] != juce::File())
            complete = newMade_[i] && folder_->syncFile(newFiles_[i].getFileName().toStdString(), &*newMade_[i])
                && complete;
    if (!complete || !folder_->flush() || !writeAndSync(*folder_, journalFd_, journalName_, "ready\n") || !journalInPlace()) {
        abandon();
        return Committed::undone;
    }
    closeJournal();
    record_.ready = true;
    step();

    // What the exchange has done so far. Undoing it puts back only the
    // previous files it moved aside: a file someone put at a kept name since
    // the journal was written is not one of them. No rename replaces a file:
    // the kept names and the targets of the new files are free by now.
    Record done = record_;
    for (Entry& e : done.entries)
        e.kept.clear();
    const auto undo = [this, &done] {
        open_ = false;
        unrestored_ = settleAndClose(done);
        return Committed::undone;
    };
    // Each step below reaches the disk before the next begins: on a file
    // system that may keep later renames without earlier ones, a new file
    // renamed over a target whose move aside was lost would take the
    // previous file with it.
    bool movedAside = false;
    for (size_t i = 0; i < record_.entries.size(); ++i) {
        const Entry& e = record_.entries[i];
        if (!e.kept.empty()) {
            if (!folder_->moveToFree(e.target, e.kept))
                return undo();
            done.entries[i].kept = e.kept;
            movedAside = true;
            step();
        }
    }
    if (movedAside && !folder_->flush())
        return undo();
    for (const Entry& e : record_.entries)
        if (!e.fresh.empty()) {
            if (!folder_->moveToFree(e.fresh, e.target))
                return undo();
            step();
        }
    // The companions' renames reach the disk before the main file's, which
    // completes the save.
    if (!folder_->flush() || !folder_->move(record_.mainTemp, main_.getFileName().toStdString()))
        return undo();
    step();
    open_ = false;
    // Until the main file's rename is on the disk, the journal and the
    // previous files stay, for `recover` to complete or undo the save.
    if (!folder_->flush()) {
        leftJournal_ = true;
        return Committed::unflushed;
    }

    // Done: the previous files go, then, once their removal is on the disk,
    // the journal. Until then it stays, and `recover` removes what is left.
    bool clean = true;
    bool removed = false;
    for (const Entry& e : record_.entries)
        if (!e.kept.empty()) {
            clean = folder_->removeIfThere(e.kept) && clean;
            removed = true;
            step();
        }
    if (removed && clean)
        clean = folder_->flush();
    leftJournal_ = !(clean && journalInPlace() && folder_->removeIfThere(journalName_));
    if (!leftJournal_)
        step();
    return Committed::done;
}

void Save::abandon()
{
    if (!open_)
        return;
    open_ = false;
    closeJournal();
    // Only the files this save made go, each the very file it made: a file
    // someone else put at one of its names stays. A new file's temporary
    // (".tmp") is its writer's, which removes it when it fails.
    // A file it made but cannot identify keeps the journal, which names it.
    bool clean = !mainTempUnknown_ && (!mainTempMade_ || folder_->removeOwn(record_.mainTemp, mainTempId_));
    for (size_t i = 0; i < newFiles_.size(); ++i)
        if (newUnknown_[i])
            clean = false;
        else if (newMade_[i])
            clean = folder_->removeOwn(newFiles_[i].getFileName().toStdString(), *newMade_[i]) && clean;
    leftJournal_ = !(clean && folder_->flush() && journalInPlace() && folder_->removeIfThere(journalName_));
    if (!leftJournal_)
        folder_->flush();
}

}  // namespace save_journal
