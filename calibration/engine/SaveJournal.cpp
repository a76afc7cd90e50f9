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
// Everything up to the "file" lines is written before any file is created;
// "ready" is appended once the new files are complete. A WAV file is written
// under its new name followed by ".tmp" until it is closed (analysis/wav.h).
#include "SaveJournal.h"

#include "device/zor_utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace save_journal {

void (*stepHook)() = nullptr;

void step()
{
    if (stepHook != nullptr)
        stepHook();
}

namespace {

const char* const kHeader = "zor save journal 1";

juce::File journalOf(const juce::File& main)
{
    return main.getSiblingFile("." + main.getFileName() + "-journal");
}

std::string path(const juce::File& f)
{
    return f.getFullPathName().toStdString();
}

juce::File fileIn(const juce::File& folder, const std::string& name)
{
    return folder.getChildFile(juce::String::fromUTF8(name.c_str()));
}

bool exists(const juce::File& f)
{
    return f.exists();
}

bool move(const juce::File& from, const juce::File& to)
{
    return rename_utf8(path(from).c_str(), path(to).c_str()) == 0;
}

// Removes the file when it is there; false when it stays.
bool removeIfThere(const juce::File& f)
{
    return !exists(f) || remove_utf8(path(f).c_str()) == 0;
}

// Flushes a file's data (or a folder's entries) to the disk.
bool sync(const juce::File& f, bool folder)
{
    const int fd = ::open(path(f).c_str(), O_RDONLY | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Some file systems cannot flush a folder; the renames are then as safe as they get.
void syncFolder(const juce::File& folder)
{
    sync(folder, true);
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

// False for text that is not an even run of hexadecimal digits (or "-", the empty name).
bool unhex(const juce::String& digits, std::string& out)
{
    out.clear();
    if (digits == "-")
        return true;
    if (digits.isEmpty() || digits.length() % 2 != 0 || !digits.containsOnly("0123456789abcdef"))
        return false;
    for (int i = 0; i < digits.length(); i += 2)
        out += static_cast<char>(digits.substring(i, i + 2).getHexValue32());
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

// The record the journal of main holds; false when it is not one. A journal
// cut short gives what it holds up to the cut (without "ready"), and a line
// naming a file that is not one of the save's temporaries ends it there, so
// that no other file is ever removed.
bool readJournal(const juce::File& main, const juce::File& journal, Save::Record& r)
{
    const std::string mainName = main.getFileName().toStdString();
    juce::StringArray lines;
    journal.readLines(lines);
    if (lines.isEmpty() || lines[0] != kHeader)
        return false;
    for (int i = 1; i < lines.size(); ++i) {
        juce::StringArray words;
        words.addTokens(lines[i], " ", "");
        if (words.size() == 1 && words[0] == "ready") {
            r.ready = true;
        } else if (words.size() == 2 && words[0] == "main") {
            if (!unhex(words[1], r.mainTemp) || !namedFor(r.mainTemp, mainName, "-saving")) {
                r.mainTemp.clear();
                break;
            }
        } else if (words.size() == 4 && words[0] == "file") {
            Save::Entry e;
            if (!unhex(words[1], e.target) || !unhex(words[2], e.fresh) || !unhex(words[3], e.kept)
                || e.target.empty() || e.target.find('/') != std::string::npos
                || (!e.fresh.empty() && !namedFor(e.fresh, e.target, "-saving"))
                || (!e.kept.empty() && !namedFor(e.kept, e.target, "-previous")))
                break;
            r.entries.push_back(e);
        } else {
            break;
        }
    }
    return true;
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
Settled settle(const juce::File& folder, const Save::Record& r)
{
    Settled out;
    const auto at = [&folder](const std::string& name) { return fileIn(folder, name); };
    const auto remove = [&out](const juce::File& f) {
        if (!removeIfThere(f))
            out.clean = false;
    };
    const juce::File mainTemp = r.mainTemp.empty() ? juce::File() : at(r.mainTemp);

    if (!r.ready) {
        if (mainTemp != juce::File())
            remove(mainTemp);
        for (const Save::Entry& e : r.entries)
            if (!e.fresh.empty()) {
                remove(at(e.fresh));
                remove(at(e.fresh + ".tmp"));
            }
    } else if (mainTemp == juce::File() || !exists(mainTemp)) {
        for (const Save::Entry& e : r.entries)
            if (!e.kept.empty())
                remove(at(e.kept));
    } else {
        for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
            const juce::File target = at(it->target);
            if (!it->kept.empty()) {
                const juce::File kept = at(it->kept);
                if (exists(kept) && !move(kept, target))
                    out.unrestored.push_back({target, kept});
            } else if (!it->fresh.empty() && !exists(at(it->fresh)) && exists(target)) {
                // The new file was renamed in where there was none.
                if (remove_utf8(path(target).c_str()) != 0)
                    out.unrestored.push_back({target, juce::File()});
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
std::vector<Unrestored> settleAndClose(const juce::File& journal, const Save::Record& r)
{
    const juce::File folder = journal.getParentDirectory();
    Settled s = settle(folder, r);
    if (s.clean && removeIfThere(journal))
        syncFolder(folder);
    return s.unrestored;
}

// A name in the target's folder that is free, with its ".tmp" form free too.
juce::File freeName(const juce::File& target, const juce::String& what)
{
    for (int n = 0;; ++n) {
        const juce::File f = target.getSiblingFile("." + target.getFileName() + what
                                                   + (n > 0 ? juce::String(n) : juce::String()) + ".tmp");
        if (!exists(f) && !exists(f.getSiblingFile(f.getFileName() + ".tmp")))
            return f;
    }
}

// Writes the text to the end of the file and flushes it to the disk.
bool append(const juce::File& f, const std::string& text, const char* mode)
{
    FILE* out = fopen_utf8(path(f).c_str(), mode);
    if (out == nullptr)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    ok = std::fflush(out) == 0 && ok;
    ok = ::fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

}  // namespace

std::vector<Unrestored> recover(const juce::File& main)
{
    const juce::File journal = journalOf(main);
    if (!journal.existsAsFile())
        return {};
    Save::Record r;
    if (!readJournal(main, journal, r)) {
        // Not a journal this program wrote completely enough to name anything.
        removeIfThere(journal);
        return {};
    }
    return settleAndClose(journal, r);
}

Save::Save(const juce::File& main) : main_(main), journal_(journalOf(main)) {}

Save::~Save()
{
    if (open_)
        abandon();
}

bool Save::begin(const std::vector<Companion>& companions)
{
    mainTemp_ = freeName(main_, "-saving");
    record_ = Record();
    record_.mainTemp = mainTemp_.getFileName().toStdString();
    newFiles_.clear();
    std::string text = std::string(kHeader) + "\nmain " + hex(record_.mainTemp) + "\n";
    for (const Companion& c : companions) {
        Entry e;
        e.target = c.target.getFileName().toStdString();
        juce::File fresh;
        if (c.replaced) {
            fresh = freeName(c.target, "-saving");
            e.fresh = fresh.getFileName().toStdString();
        }
        if (exists(c.target))
            e.kept = freeName(c.target, "-previous").getFileName().toStdString();
        newFiles_.push_back(fresh);
        if (e.fresh.empty() && e.kept.empty())
            continue;  // nothing to do for it
        record_.entries.push_back(e);
        text += "file " + hex(e.target) + " " + hex(e.fresh) + " " + hex(e.kept) + "\n";
    }
    // A new journal only: one left behind must have been settled first.
    if (exists(journal_))
        return false;
    if (!append(journal_, text, "wx")) {
        removeIfThere(journal_);
        return false;
    }
    syncFolder(main_.getParentDirectory());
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
    const juce::File folder = main_.getParentDirectory();
    const auto at = [&folder](const std::string& name) { return fileIn(folder, name); };

    // The new files on the disk before the journal says they are complete.
    bool complete = sync(mainTemp_, false);
    for (const Entry& e : record_.entries)
        if (!e.fresh.empty())
            complete = sync(at(e.fresh), false) && complete;
    syncFolder(folder);
    if (!complete || !append(journal_, "ready\n", "a")) {
        abandon();
        return false;
    }
    record_.ready = true;
    step();

    const auto undo = [this] {
        open_ = false;
        unrestored_ = settleAndClose(journal_, record_);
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
    if (!move(mainTemp_, main_))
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
    if (clean && removeIfThere(journal_))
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
    settleAndClose(journal_, notReady);
}

}  // namespace save_journal
