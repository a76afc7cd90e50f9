// The journal of a save (SaveJournal.h). It is a small text file; every
// name in it is a file of the main file's folder, written as the
// hexadecimal digits of its UTF-8 bytes:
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
#include "SaveJournalText.h"

namespace save_journal {

const char* const kHeader = "zor save journal 1";

namespace {

// A journal is a few lines; anything longer is not one.
const size_t kMaxJournalBytes = 64 * 1024;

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

}  // namespace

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
const char* const kUnreadable = "it could not be read";

namespace {

// Reads the journal's text (up to a little more than a journal can hold):
// its problem, as readJournal gives it, or none.
const char* readText(const Folder& folder, const std::string& journal, std::string& text, Reading& out)
{
    struct stat st {};
    // Only a link (ELOOP from the no-follow open), something that cannot be
    // opened as a file at all (ENXIO: a socket, a device without its driver)
    // or what is not a file is "not a file"; any other error leaves what the
    // journal says unknown.
    const int fd = ::openat(folder.fd(), journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            out.gone = true;
            return nullptr;
        }
        if (errno == ELOOP || errno == ENXIO)
            return kNotPlain;
        out.error = errno;
        return kUnreadable;
    }
    const bool looked = ::fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        out.error = looked ? 0 : errno;
        ::close(fd);
        return looked ? kNotPlain : kUnreadable;
    }
    // A read that fails is not the end of the journal: what it would have
    // given is unknown, so the journal cannot be used.
    char buffer[4096];
    for (;;) {
        const ssize_t n = journalRead(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.error = errno;
            ::close(fd);
            return kUnreadable;
        }
        if (n == 0 || text.size() > kMaxJournalBytes)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return nullptr;
}

}  // namespace

int journalReadError(const Folder& folder, const std::string& journal)
{
    std::string text;
    Reading out;
    return readText(folder, journal, text, out) == kUnreadable ? out.error : 0;
}

Reading readJournal(const Folder& folder, const Owner& owner, const std::string& journal)
{
    Reading out;
    struct stat st {};
    std::string text;
    out.problem = readText(folder, journal, text, out);
    if (out.problem != nullptr || out.gone)
        return out;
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
            if (!plainName(r.mainTemp) || !isTemporaryName(r.mainTemp, owner.mainName, Temporary::saving)) {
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
                || (!e.fresh.empty() && !isTemporaryName(e.fresh, e.target, Temporary::saving))
                || (!e.kept.empty() && !isTemporaryName(e.kept, e.target, Temporary::previous))) {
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
            names.push_back(writerTemporary(e.fresh));
        }
        if (!e.kept.empty())
            names.push_back(e.kept);
    }
    for (const std::string& name : names)
        switch (folder.look(name, st)) {
        case Look::absent: break;
        case Look::failed: out.failed = true; return out;
        case Look::there:
            if (!S_ISREG(st.st_mode)) {
                out.problem = kNotPlain;
                return out;
            }
            break;
        }
    return out;
}

}  // namespace save_journal
