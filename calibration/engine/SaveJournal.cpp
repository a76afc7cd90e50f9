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
// Files are named relative to the open folder (openat, renameat, unlinkat);
// the paths of messages are made by joining the folder's path and the name,
// never by juce::File::getChildFile, which reads a name starting with "~" as
// a home folder and follows "..".
#include "SaveJournal.h"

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
int (*folderSync)(int) = ::fsync;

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

Save::Identity identityOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino};
}

// Errors by which a file system says that it cannot flush a folder at all.
bool cannotFlushFolders(int error)
{
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EROFS;
}

// Writes the text at the descriptor's position and flushes the file to the disk.
bool writeAndSync(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
}

}  // namespace

// The open folder of a save or a recovery, which names every file relative
// to it: a file never by a link, a folder never by its path again.
class Folder
{
public:
    explicit Folder(const std::string& path)
        : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~Folder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // The file of that name, for messages.
    juce::File file(const std::string& name) const { return fileOf(inFolder(path_, name)); }

    // What has the name (a link itself, not where it points); false when nothing has.
    bool stat(const std::string& name, struct stat& st) const
    {
        return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    bool present(const std::string& name) const
    {
        struct stat st {};
        return stat(name, st);
    }

    bool move(const std::string& from, const std::string& to) const
    {
        return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
    }
    // Moves the file to a name that nothing has; false when something has it.
    bool moveToFree(const std::string& from, const std::string& to) const
    {
#ifdef RENAME_NOREPLACE
        if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
#endif
        return !present(to) && move(from, to);
    }
    // Removes the file (never a folder) when it is there; false when it stays.
    bool removeIfThere(const std::string& name) const
    {
        return ::unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT;
    }

    // Makes a new file of that name for writing: never one that is there,
    // never through a link. -1 when it cannot.
    int create(const std::string& name) const
    {
        return ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }

    // Flushes the plain file of that name (the file `same`, when given) to the disk.
    bool syncFile(const std::string& name, const Save::Identity* same = nullptr) const
    {
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st {};
        const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (same == nullptr || identityOf(st) == *same)
            && ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }

    // Flushes the folder's entries to the disk; true too where the file
    // system cannot flush a folder.
    bool flush() const { return folderSync(fd_) == 0 || cannotFlushFolders(errno); }

    // The longest name a file of the folder may have, in bytes.
    size_t nameMax() const
    {
        const long n = ::fpathconf(fd_, _PC_NAME_MAX);
        return n > 0 ? static_cast<size_t>(n) : 255;
    }

private:
    std::string path_;
    int fd_;
};

namespace {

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

const char* const kNotAJournal = "it was not written by this program";
const char* const kDamaged = "it is damaged";
const char* const kForeign = "it names files that do not belong to its project";
const char* const kNotPlain = "it, or a file it names, is a link, a folder or something else that is not a file";
const char* const kTaken = "other files now have the names of the files it would put back";

// The record a journal holds, or why it cannot be used. A journal cut short
// while it was first written gives what it holds up to the cut (without
// "ready"); anything else that is not what a save of the owner writes makes
// it unusable.
struct Reading
{
    Save::Record record;
    const char* problem = nullptr;  // none: the record can be used
};

Reading readJournal(const Folder& folder, const Owner& owner, const std::string& journal)
{
    Reading out;
    struct stat st {};
    const int fd = ::openat(folder.fd(), journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
        // Cut before the header was complete: it names nothing. A machine
        // stopped while it was first written may also have kept its length
        // and not its text: zero bytes.
        if (header.compare(0, text.size(), text) != 0 && text.find_first_not_of('\0') != std::string::npos)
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
        if (folder.stat(name, st) && !S_ISREG(st.st_mode)) {
            out.problem = kNotPlain;
            return out;
        }
    return out;
}

struct Settled
{
    std::vector<Unrestored> unrestored;
    bool clean = true;  // no file of the save is left but the journal, and the folder is flushed
};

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
        // The main file's temporary marks the save as undone: it goes last.
        if (out.unrestored.empty())
            remove(r.mainTemp);
        else
            out.clean = false;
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

// A name beside the target that is free (nothing there, not even a link),
// with its ".tmp" form free too.
std::string freeName(const Folder& folder, const std::string& target, const char* what)
{
    for (int n = 0;; ++n) {
        const std::string name = "." + target + what + (n > 0 ? std::to_string(n) : std::string()) + ".tmp";
        if (!folder.present(name) && !folder.present(name + ".tmp"))
            return name;
    }
}

}  // namespace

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
        return {{}, folder.file(journal), reading.problem};
    return {settleAndClose(folder, journal, reading.record), {}, {}};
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
    return folder_ != nullptr && folder_->stat(journalName_, st) && S_ISREG(st.st_mode)
        && identityOf(st) == journalId_;
}

std::vector<Unrestored> Save::settleAndClose(const Record& r)
{
    const Settled s = settle(*folder_, r);
    if (s.clean && journalInPlace() && folder_->removeIfThere(journalName_))
        folder_->flush();
    return s.unrestored;
}

bool Save::begin(const std::vector<Companion>& companions)
{
    refusal_ = Refusal::failed;
    record_ = Record();
    newFiles_.clear();
    const std::string folder = folderOf(main_);
    folder_ = std::make_unique<Folder>(folder);
    if (!folder_->isOpen())
        return false;

    // Every name the save makes, and the journal's text.
    const std::string mainName = main_.getFileName().toStdString();
    journalName_ = journalName(mainName);
    record_.mainTemp = freeName(*folder_, mainName, "-saving");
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
        const bool there = folder_->stat(e.target, st);
        if (there && !S_ISREG(st.st_mode)) {
            refusal_ = Refusal::notAFile;
            refusedTarget_ = c.target;
            refusedFound_ = S_ISDIR(st.st_mode) ? Found::folder : S_ISLNK(st.st_mode) ? Found::link : Found::other;
            return false;
        }
        juce::File fresh;
        if (c.replaced) {
            e.fresh = freeName(*folder_, e.target, "-saving");
            fresh = folder_->file(e.fresh);
            names.push_back(e.fresh + ".tmp");
        }
        if (there) {
            e.kept = freeName(*folder_, e.target, "-previous");
            names.push_back(e.kept);
        }
        newFiles_.push_back(fresh);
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
    const bool made = ::fstat(journalFd_, &st) == 0;
    if (made)
        journalId_ = identityOf(st);
    if (!made || !writeAndSync(journalFd_, text) || !folder_->flush()) {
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
    struct stat st {};
    FILE* f = ::fstat(fd, &st) == 0 ? ::fdopen(fd, "w") : nullptr;
    if (f == nullptr) {
        ::close(fd);
        return nullptr;
    }
    mainTempMade_ = true;
    mainTempId_ = identityOf(st);
    return f;
}

juce::File Save::newFile(size_t i) const
{
    return i < newFiles_.size() ? newFiles_[i] : juce::File();
}

Save::Committed Save::commit()
{
    if (!open_)
        return Committed::undone;

    // The new files on the disk (the main file's the one this save made)
    // before the journal says they are complete; "ready" goes through the
    // journal's own descriptor, and the journal must still have its name.
    bool complete = mainTempMade_ && folder_->syncFile(record_.mainTemp, &mainTempId_);
    for (const Entry& e : record_.entries)
        if (!e.fresh.empty())
            complete = folder_->syncFile(e.fresh) && complete;
    if (!complete || !folder_->flush() || !writeAndSync(journalFd_, "ready\n") || !journalInPlace()) {
        abandon();
        return Committed::undone;
    }
    closeJournal();
    record_.ready = true;
    step();

    const auto undo = [this] {
        open_ = false;
        unrestored_ = settleAndClose(record_);
        return Committed::undone;
    };
    for (const Entry& e : record_.entries)
        if (!e.kept.empty()) {
            if (!folder_->move(e.target, e.kept))
                return undo();
            step();
        }
    for (const Entry& e : record_.entries)
        if (!e.fresh.empty()) {
            if (!folder_->move(e.fresh, e.target))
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
    if (!folder_->flush())
        return Committed::unflushed;

    // Done: the previous files go, then the journal.
    bool clean = true;
    for (const Entry& e : record_.entries)
        if (!e.kept.empty()) {
            clean = folder_->removeIfThere(e.kept) && clean;
            step();
        }
    if (clean && journalInPlace() && folder_->removeIfThere(journalName_))
        step();
    return Committed::done;
}

void Save::abandon()
{
    if (!open_)
        return;
    open_ = false;
    closeJournal();
    Record notReady = record_;
    notReady.ready = false;
    settleAndClose(notReady);
}

}  // namespace save_journal
