// The journal of a save and the exchange of its files (SaveJournal.h).
//
// The journal is a small text file; every name in it is a file of the main
// file's folder, written as the hexadecimal digits of its UTF-8 bytes:
//
//     zor save journal 1
//     main <temporary of the main file>
//     file <target> <new file or -> <previous target moved aside or ->
//     ...
//     ready
//
// Everything up to the "file" lines is written in one piece before any file
// is created; "ready" is appended once the new files are complete. A journal
// cut short by a stop while it was written ends in a line without its line
// end: that line named nothing that exists yet. A WAV file is written under
// its new name followed by ".tmp" until it is closed (analysis/wav.h).
//
// Read back, a journal is used only when each line is one of these and each
// name is one the save of this main file would have written: its targets are
// the main file's companions, its temporaries are named for their targets,
// and none of the files it names is a link or anything but a plain file.
// Paths are made by joining the folder's path and the name, never by
// juce::File::getChildFile, which reads a name starting with "~" as a home
// folder and follows "..".
#include "SaveJournal.h"

#include "device/zor_utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

namespace save_journal {

void (*stepHook)() = nullptr;
void (*folderSyncHook)() = nullptr;

void step()
{
    if (stepHook != nullptr)
        stepHook();
}

namespace {

const char* const kHeader = "zor save journal 1";
// A journal is a few lines; anything longer is not one.
const size_t kMaxJournalBytes = 64 * 1024;

std::string utf8(const juce::File& f)
{
    return f.getFullPathName().toStdString();
}

juce::File fileOf(const std::string& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

std::string folderOf(const juce::File& main)
{
    return utf8(main.getParentDirectory());
}

std::string journalName(const std::string& mainName)
{
    return "." + mainName + "-journal";
}

// A name of a file directly in a folder: not empty, not "." or "..", without
// a separator or a zero byte.
bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// The path of the plain name in the folder.
std::string inFolder(const std::string& folder, const std::string& name)
{
    return (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + name;
}

// True when something (a file, a folder, a link) has the path.
bool present(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool move(const std::string& from, const std::string& to)
{
    return rename_utf8(from.c_str(), to.c_str()) == 0;
}

// Removes the file when it is there; false when it stays.
bool removeIfThere(const std::string& path)
{
    return !present(path) || remove_utf8(path.c_str()) == 0;
}

// Flushes a file's data (or a folder's entries) to the disk.
bool sync(const std::string& path, bool folder)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Some file systems cannot flush a folder; the renames are then as safe as they get.
void syncFolder(const std::string& folder)
{
    sync(folder, true);
    if (folderSyncHook != nullptr)
        folderSyncHook();
}

std::string hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// False for text that is not an even run of hexadecimal digits (or "-", the empty name).
bool unhex(const std::string& digits, std::string& out)
{
    out.clear();
    if (digits == "-")
        return true;
    if (digits.empty() || digits.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = hexDigit(digits[i]);
        const int low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
    }
    return true;
}

// True when the name is one a save gives its temporaries beside target:
// "." + target + what + an optional number + ".tmp".
bool namedFor(const std::string& name, const std::string& target, const char* what)
{
    const std::string start = "." + target + what;
    return name.size() >= start.size() + 4 && name.compare(0, start.size(), start) == 0
        && name.compare(name.size() - 4, 4, ".tmp") == 0
        && name.find_first_not_of("0123456789", start.size()) == name.size() - 4;
}

// The words of a line split at single spaces (an empty word where two meet).
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    size_t from = 0;
    for (;;) {
        const size_t space = line.find(' ', from);
        words.push_back(line.substr(from, space == std::string::npos ? std::string::npos : space - from));
        if (space == std::string::npos)
            return words;
        from = space + 1;
    }
}

// The main file whose save may be recovered: its folder, its name and the
// names of its companions there.
struct Owner
{
    std::string folder;
    std::string mainName;
    std::set<std::string> companions;
};

Owner ownerOf(const juce::File& main, CompanionsOf companionsOf)
{
    Owner o;
    o.folder = folderOf(main);
    o.mainName = main.getFileName().toStdString();
    if (companionsOf != nullptr)
        for (const juce::File& c : companionsOf(main)) {
            const std::string name = c.getFileName().toStdString();
            if (folderOf(c) == o.folder && plainName(name) && name != o.mainName
                && name != journalName(o.mainName))
                o.companions.insert(name);
        }
    return o;
}

const char* const kNotAJournal = "it is not a journal of a save of this program";
const char* const kDamaged = "it is damaged";
const char* const kForeign = "it names files that are not this project's own";
const char* const kNotPlain = "it names a link or something else than a file";

// The record a journal holds, or why it cannot be used. A journal cut short
// while it was first written gives what it holds up to the cut (without
// "ready"); anything else that is not what a save of the owner writes makes
// it unusable.
struct Reading
{
    Save::Record record;
    const char* problem = nullptr;  // none: the record can be used
};

Reading readJournal(const Owner& owner, const std::string& journal)
{
    Reading out;
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.problem = kNotPlain;
        return out;
    }
    const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        out.problem = kNotPlain;
        return out;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || text.size() > kMaxJournalBytes)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (text.size() > kMaxJournalBytes) {
        out.problem = kNotAJournal;
        return out;
    }

    // The complete lines; what follows the last line end was cut.
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    const bool cut = from < text.size();

    const std::string header = std::string(kHeader) + "\n";
    if (lines.empty()) {
        // Cut before the header was complete: it names nothing.
        if (header.compare(0, text.size(), text) != 0)
            out.problem = kNotAJournal;
        return out;
    }
    if (lines[0] != kHeader) {
        out.problem = kNotAJournal;
        return out;
    }

    Save::Record& r = out.record;
    std::set<std::string> targets;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> words = wordsOf(lines[i]);
        if (r.ready) {
            out.problem = kDamaged;  // nothing follows "ready"
            return out;
        }
        if (words.size() == 1 && words[0] == "ready" && i > 1) {
            r.ready = true;
        } else if (words.size() == 2 && words[0] == "main" && i == 1) {
            if (!unhex(words[1], r.mainTemp)) {
                out.problem = kDamaged;
                return out;
            }
            if (!plainName(r.mainTemp) || !namedFor(r.mainTemp, owner.mainName, "-saving")) {
                out.problem = kForeign;
                return out;
            }
        } else if (words.size() == 4 && words[0] == "file" && i > 1) {
            Save::Entry e;
            if (!unhex(words[1], e.target) || !unhex(words[2], e.fresh) || !unhex(words[3], e.kept)
                || (e.fresh.empty() && e.kept.empty())) {
                out.problem = kDamaged;
                return out;
            }
            if (owner.companions.count(e.target) == 0 || !targets.insert(e.target).second
                || (!e.fresh.empty() && !namedFor(e.fresh, e.target, "-saving"))
                || (!e.kept.empty() && !namedFor(e.kept, e.target, "-previous"))) {
                out.problem = kForeign;
                return out;
            }
            r.entries.push_back(e);
        } else {
            out.problem = kDamaged;
            return out;
        }
    }
    if (r.ready && cut) {
        out.problem = kDamaged;
        return out;
    }

    // Every file the record may move or remove is a plain file or absent.
    std::vector<std::string> names;
    if (!r.mainTemp.empty())
        names.push_back(r.mainTemp);
    for (const Save::Entry& e : r.entries) {
        names.push_back(e.target);
        if (!e.fresh.empty()) {
            names.push_back(e.fresh);
            names.push_back(e.fresh + ".tmp");
        }
        if (!e.kept.empty())
            names.push_back(e.kept);
    }
    for (const std::string& name : names)
        if (::lstat(inFolder(owner.folder, name).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            out.problem = kNotPlain;
            return out;
        }
    return out;
}

struct Settled
{
    std::vector<Unrestored> unrestored;
    bool clean = true;  // no file of the save is left but the journal
};

// Brings the folder to one set of files from what the record names: before
// "ready" nothing was moved and the new files go; once the main file is
// renamed in (its temporary is gone) the save is completed, and before that
// it is undone, the last step first. Any step may already have been done.
Settled settle(const std::string& folder, const Save::Record& r)
{
    Settled out;
    const auto at = [&folder](const std::string& name) { return inFolder(folder, name); };
    const auto remove = [&out](const std::string& path) {
        if (!removeIfThere(path))
            out.clean = false;
    };
    const std::string mainTemp = r.mainTemp.empty() ? std::string() : at(r.mainTemp);

    if (!r.ready) {
        if (!mainTemp.empty())
            remove(mainTemp);
        for (const Save::Entry& e : r.entries)
            if (!e.fresh.empty()) {
                remove(at(e.fresh));
                remove(at(e.fresh + ".tmp"));
            }
    } else if (mainTemp.empty() || !present(mainTemp)) {
        for (const Save::Entry& e : r.entries)
            if (!e.kept.empty())
                remove(at(e.kept));
    } else {
        for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
            const std::string target = at(it->target);
            if (!it->kept.empty()) {
                const std::string kept = at(it->kept);
                if (present(kept) && !move(kept, target))
                    out.unrestored.push_back({fileOf(target), fileOf(kept)});
            } else if (!it->fresh.empty() && !present(at(it->fresh)) && present(target)) {
                // The new file was renamed in where there was none.
                if (remove_utf8(target.c_str()) != 0)
                    out.unrestored.push_back({fileOf(target), juce::File()});
            }
            if (!it->fresh.empty())
                remove(at(it->fresh));
        }
        std::reverse(out.unrestored.begin(), out.unrestored.end());  // in the journal's order
        // The main file's temporary marks the save as undone: it goes last.
        if (out.unrestored.empty())
            remove(mainTemp);
        else
            out.clean = false;
    }
    syncFolder(folder);
    return out;
}

// Settles the record and removes the journal once nothing of the save is left.
std::vector<Unrestored> settleAndClose(const std::string& folder, const std::string& journal,
                                       const Save::Record& r)
{
    Settled s = settle(folder, r);
    if (s.clean && removeIfThere(journal))
        syncFolder(folder);
    return s.unrestored;
}

// A name beside the target that is free (nothing there, not even a link),
// with its ".tmp" form free too.
std::string freeName(const std::string& folder, const std::string& target, const char* what)
{
    for (int n = 0;; ++n) {
        const std::string name = "." + target + what + (n > 0 ? std::to_string(n) : std::string()) + ".tmp";
        if (!present(inFolder(folder, name)) && !present(inFolder(folder, name + ".tmp")))
            return name;
    }
}

// Writes the text to the end of the file and flushes it to the disk.
bool append(const std::string& path, const std::string& text, const char* mode)
{
    FILE* out = fopen_utf8(path.c_str(), mode);
    if (out == nullptr)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    ok = std::fflush(out) == 0 && ok;
    ok = ::fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

// Recovers the save of the owner's main file from its journal.
Recovered recoverOwner(const Owner& owner)
{
    const std::string journal = inFolder(owner.folder, journalName(owner.mainName));
    if (!plainName(owner.mainName) || !present(journal))
        return {};
    const Reading reading = readJournal(owner, journal);
    if (reading.problem != nullptr)
        return {{}, fileOf(journal), reading.problem};
    return {settleAndClose(owner.folder, journal, reading.record), {}, {}};
}

}  // namespace

Recovered recover(const juce::File& main, CompanionsOf companionsOf)
{
    return recoverOwner(ownerOf(main, companionsOf));
}

void recoverAbandoned(const juce::File& main, CompanionsOf companionsOf)
{
    const std::string folder = folderOf(main);
    const std::string mainName = main.getFileName().toStdString();
    const std::string extension = main.getFileExtension().toStdString();
    const std::string suffix = "-journal";
    std::vector<std::string> others;
    if (extension.empty())
        return;
    if (DIR* dir = ::opendir(folder.c_str())) {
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
    for (const std::string& other : others)
        if (!present(inFolder(folder, other)))
            recover(fileOf(inFolder(folder, other)), companionsOf);
}

FolderLock::FolderLock(const juce::File& folder)
{
    // A save takes a moment: up to about two seconds for one to end.
    const int attempts = 100;
    const int fd = ::open(utf8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    for (int attempt = 1;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || attempt == attempts) {
            busy_ = errno == EWOULDBLOCK;
            ::close(fd);
            return;
        }
        ::usleep(20 * 1000);
    }
}

FolderLock::~FolderLock()
{
    release();
}

void FolderLock::release()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

Save::Save(const juce::File& main)
    : main_(main), journal_(fileOf(inFolder(folderOf(main), journalName(main.getFileName().toStdString()))))
{
}

Save::~Save()
{
    if (open_)
        abandon();
}

bool Save::begin(const std::vector<Companion>& companions)
{
    const std::string folder = folderOf(main_);
    record_ = Record();
    record_.mainTemp = freeName(folder, main_.getFileName().toStdString(), "-saving");
    mainTemp_ = fileOf(inFolder(folder, record_.mainTemp));
    newFiles_.clear();
    std::string text = std::string(kHeader) + "\nmain " + hex(record_.mainTemp) + "\n";
    for (const Companion& c : companions) {
        Entry e;
        e.target = c.target.getFileName().toStdString();
        if (folderOf(c.target) != folder || !plainName(e.target))
            return false;
        juce::File fresh;
        if (c.replaced) {
            e.fresh = freeName(folder, e.target, "-saving");
            fresh = fileOf(inFolder(folder, e.fresh));
        }
        if (present(inFolder(folder, e.target)))
            e.kept = freeName(folder, e.target, "-previous");
        newFiles_.push_back(fresh);
        if (e.fresh.empty() && e.kept.empty())
            continue;  // nothing to do for it
        record_.entries.push_back(e);
        text += "file " + hex(e.target) + " " + hex(e.fresh) + " " + hex(e.kept) + "\n";
    }
    // A new journal only: one left behind must have been settled first.
    const std::string journal = utf8(journal_);
    if (present(journal))
        return false;
    if (!append(journal, text, "wx")) {
        removeIfThere(journal);
        return false;
    }
    syncFolder(folder);
    open_ = true;
    step();
    return true;
}

juce::File Save::newFile(size_t i) const
{
    return i < newFiles_.size() ? newFiles_[i] : juce::File();
}

bool Save::commit()
{
    const std::string folder = folderOf(main_);
    const std::string journal = utf8(journal_);
    const auto at = [&folder](const std::string& name) { return inFolder(folder, name); };

    // The new files on the disk before the journal says they are complete.
    bool complete = sync(utf8(mainTemp_), false);
    for (const Entry& e : record_.entries)
        if (!e.fresh.empty())
            complete = sync(at(e.fresh), false) && complete;
    syncFolder(folder);
    if (!complete || !append(journal, "ready\n", "a")) {
        abandon();
        return false;
    }
    record_.ready = true;
    step();

    const auto undo = [&] {
        open_ = false;
        unrestored_ = settleAndClose(folder, journal, record_);
        return false;
    };
    for (const Entry& e : record_.entries)
        if (!e.kept.empty()) {
            if (!move(at(e.target), at(e.kept)))
                return undo();
            step();
        }
    for (const Entry& e : record_.entries)
        if (!e.fresh.empty()) {
            if (!move(at(e.fresh), at(e.target)))
                return undo();
            step();
        }
    // The companions' renames reach the disk before the main file's, which
    // completes the save.
    syncFolder(folder);
    if (!move(utf8(mainTemp_), utf8(main_)))
        return undo();
    step();
    syncFolder(folder);

    // Done: the previous files go, then the journal.
    open_ = false;
    bool clean = true;
    for (const Entry& e : record_.entries)
        if (!e.kept.empty()) {
            clean = removeIfThere(at(e.kept)) && clean;
            step();
        }
    if (clean && removeIfThere(journal))
        step();
    return true;
}

void Save::abandon()
{
    if (!open_)
        return;
    open_ = false;
    Record notReady = record_;
    notReady.ready = false;
    settleAndClose(folderOf(main_), utf8(journal_), notReady);
}

}  // namespace save_journal
