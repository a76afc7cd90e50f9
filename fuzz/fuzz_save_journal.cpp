// The journal of a project's save, read back from the project's folder: for
// any journal beside a project, with the files of the save it describes, and
// the files of others, opening a project and saving one (the journal steps
// of Zor Calibration's open and save) never crashes, changes nothing outside
// the folder, and:
//  - the open leaves the project's three files as one set, the previous or
//    the new one, and none of the journal's temporaries; a journal it does
//    not use changes nothing; the files of others keep their names and bytes
//    (a journal of a missing file may only remove its temporaries and put
//    back a previous file where nothing has its name, whether it is met
//    beside a project whose recordings' names it may hold, by the open of
//    the missing file or by a Save As to its name; beside a project whose
//    recordings' names it cannot hold, it is left as it is);
//  - the save, while a link or a file is put at one of its names as it runs,
//    writes nothing through the link and leaves the planted file as it is;
//    it puts the project's files in place, or gives up leaving the folder as
//    its recovery left it.
//
// The input: byte 0 says whose journal the rest is (from byte 4): even, the
// project's own (".room.zorc-journal"); odd, that of "take.zorc", a project
// that does not exist (unless that save renamed its main file in), whose
// recordings' names are those of the project "take.ZORC" beside it. For
// take.zorc's journal, bits 1 and 2 of byte 0 say which file is opened and
// which is saved then:
//     0: take.ZORC is opened (the journal is met beside it), room.zorc
//        saved (the journal, if still there, is met beside it and left);
//     1: take.zorc is opened (its recovery meets its journal), room.zorc saved;
//     2: nothing is opened; the project is saved as take.zorc (the Save As's
//        recovery meets the journal);
//     3: take.zorc is opened, then the project is saved as take.zorc.
// Byte 1 says after how many of its steps that save stopped (counted from
// "ready" when the journal has it): the folder holds every file the journal
// names as that save left it. Bytes 2 and 3 say at which step of the new
// save (counting its calls of the step hook) what is planted at which of its
// names.
#include "fuzz_support.h"

#include "analysis/wav.h"
#include "calibration/engine/EngineFiles.h"
#include "calibration/engine/SaveRecover.h"
#include "calibration/engine/SaveTesting.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace zorfuzz;

namespace {

// The files of others (some at names of take.zorc's temporaries, which its
// journal may remove).
const std::map<std::string, std::string> kOthers = {
    {"notes.txt", "the user's notes\n"},
    {"other.zorc", "[another project]\n"},
    {"take.ZORC", "[a project saved with its extension in capitals]\n"},
    {"take_excitation.wav", "take's excitation"},
    {"take_measurement.wav", "take's measurement"},
    {".take_excitation.wav-previous.tmp", "planted as take's previous excitation"},
    {".notes.txt-previous.tmp", "planted as the notes' previous file\n"},
    {".take.zorc-saving.tmp", "[planted project]\n"},
    {".take_measurement.wav-saving.tmp", "planted as take's new measurement"},
};
// Links to the file outside, at names of temporaries.
const char* const kLinks[] = {".room_measurement.wav-saving.tmp", ".take_excitation.wav-saving.tmp"};
// Files at names of the project's temporaries, where its journal names none.
const std::map<std::string, std::string> kPlanted = {
    {".room.zorc-saving.tmp", "[planted project]\n"},
    {".room_excitation.wav-saving.tmp", "planted as the new excitation"},
    {".room_measurement.wav-previous.tmp", "planted as the previous measurement"},
};
const char* const kSaved = "[project]\nsaved by the fuzz run\n";
const char* const kSecret = "a file outside the project's folder\n";

std::string folder, outside, secret;

// ---- The folder's files ----

std::string at(const std::string& name)
{
    return folder + "/" + name;
}

void removeTree(const std::string& dir)
{
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

void removeFolders()
{
    removeTree(folder);
    removeTree(outside);
}

// Makes a new file of that name with the bytes: never over a file or
// through a link. False when the name is taken.
bool make(const std::string& name, const std::string& bytes)
{
    const int fd = open(at(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ZOR_FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    close(fd);
    return true;
}

// What a name holds: a file's bytes, or a link's target.
struct Node
{
    bool link = false;
    bool plain = true;  // a file or a link, not a folder or anything else
    std::string bytes;
    bool operator==(const Node& o) const { return link == o.link && plain == o.plain && bytes == o.bytes; }
};
using Snapshot = std::map<std::string, Node>;

// Everything in a folder, by name.
Snapshot snapshot(const std::string& dir)
{
    Snapshot s;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = dir + "/" + name;
            struct stat st {};
            Node& n = s[name];
            if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                char target[4096];
                const ssize_t len = readlink(path.c_str(), target, sizeof target);
                n.link = true;
                n.bytes.assign(target, len > 0 ? static_cast<size_t>(len) : 0);
            } else if (S_ISREG(st.st_mode)) {
                n.bytes = read_file(path);
            } else {
                n.plain = false;
            }
        }
        closedir(d);
    }
    return s;
}

const Node* find(const Snapshot& s, const std::string& name)
{
    const auto it = s.find(name);
    return it == s.end() ? nullptr : &it->second;
}

// The three files of the project of that main file: it and its recordings.
std::vector<std::string> projectFiles(const std::string& main)
{
    const std::string stem = main.substr(0, main.size() - std::strlen(".zorc"));
    return {main, stem + "_excitation.wav", stem + "_measurement.wav"};
}

// One of the three files of the project of that main file.
bool projectFile(const std::string& main, const std::string& name)
{
    const std::vector<std::string> files = projectFiles(main);
    return std::find(files.begin(), files.end(), name) != files.end();
}

std::string journalOf(const std::string& main)
{
    return "." + main + "-journal";
}

// ---- What a journal names ----

struct Entry
{
    std::string target, fresh, kept;
};
struct Record
{
    std::string mainTemp;
    std::vector<Entry> entries;
    bool ready = false;
};

// A name of the folder (the journal's text is hexadecimal UTF-8), or "" for
// "-", bad digits and anything that is not a plain name.
std::string nameOf(const std::string& digits)
{
    if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdef") != std::string::npos)
        return {};
    std::string out;
    for (size_t i = 0; i < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    const bool plain = !out.empty() && out != "." && out != ".." && out.find('/') == std::string::npos
        && out.find('\0') == std::string::npos;
    return plain ? out : std::string();
}

// The names in the complete lines of a journal, read leniently: where the
// save's own reader takes the journal, it reads the same.
Record parseJournal(const std::string& text)
{
    Record r;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        std::vector<std::string> words;
        const std::string line = text.substr(from, end - from);
        for (size_t w = 0, space; w <= line.size(); w = space + 1) {
            space = std::min(line.find(' ', w), line.size());
            words.push_back(line.substr(w, space - w));
        }
        if (words.size() == 1 && words[0] == "ready")
            r.ready = true;
        else if (words.size() == 2 && words[0] == "main")
            r.mainTemp = nameOf(words[1]);
        else if (words.size() == 4 && words[0] == "file" && !nameOf(words[1]).empty())
            r.entries.push_back({nameOf(words[1]), nameOf(words[2]), nameOf(words[3])});
    }
    return r;
}

// The names of the save's temporaries, in order: the main file's, then for
// each companion its new file's, that file's ".tmp" and its previous file's
// ("" for none).
std::vector<std::string> temporaryNames(const Record& r)
{
    std::vector<std::string> names {r.mainTemp};
    for (const Entry& e : r.entries)
        names.insert(names.end(), {e.fresh, e.fresh.empty() ? "" : e.fresh + ".tmp", e.kept});
    return names;
}

// Every name the journal gives but its targets.
std::vector<std::string> temporaries(const Record& r)
{
    std::vector<std::string> names = temporaryNames(r);
    names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
    return names;
}

// ---- The folder as a stopped save left it ----

// The files before the save the journal describes: the others', the links
// to the file outside, files at names of the project's temporaries that the
// journal does not give, and the project: each file its save replaces or
// removes (previous bytes), none where the journal names a target without a
// previous file.
void layFolder(const Record& r, bool own)
{
    for (const auto& [name, bytes] : kOthers)
        ZOR_FUZZ_CHECK(make(name, bytes));
    for (const char* link : kLinks)
        ZOR_FUZZ_CHECK(symlink(secret.c_str(), at(link).c_str()) == 0);
    const std::vector<std::string> named = own ? temporaries(r) : std::vector<std::string>();
    for (const auto& [name, bytes] : kPlanted)
        if (std::find(named.begin(), named.end(), name) == named.end())
            ZOR_FUZZ_CHECK(make(name, bytes));
    for (const std::string& name : projectFiles("room.zorc")) {
        const auto e = std::find_if(r.entries.begin(), r.entries.end(), [&](const Entry& e) { return e.target == name; });
        if (!own || name == "room.zorc" || e == r.entries.end() || !e->kept.empty())
            ZOR_FUZZ_CHECK(make(name, "previous " + name));
    }
}

// Plays the first `stop` steps of the save of `main` that the journal
// describes (before "ready": the main file's temporary, then each new file
// under its ".tmp" and renamed; once ready, all of those, then each previous
// target moved aside, each new file renamed in over what is at its target,
// the main file replaced and the previous files removed). A step meets the
// folder as the save would have: one that cannot (a new name taken, its
// file missing) is skipped, and the folder is then not one the save could
// have left: false.
bool layStoppedSave(const std::string& main, const Record& r, unsigned stop)
{
    std::set<std::string> laid;  // the names that hold the save's files
    bool faithful = true;
    const auto done = [&](bool ok) { faithful = faithful && ok; };
    const auto moveTo = [&](const std::string& from, const std::string& to, unsigned flags) {
        const bool ok = renameat2(AT_FDCWD, at(from).c_str(), AT_FDCWD, at(to).c_str(), flags) == 0;
        if (ok) {
            laid.erase(from);
            laid.insert(to);
        }
        return ok;
    };
    std::vector<std::function<void()>> writing, exchange;
    if (!r.mainTemp.empty())
        writing.push_back([&] { done(make(r.mainTemp, "new " + main) && laid.insert(r.mainTemp).second); });
    for (const Entry& e : r.entries)
        if (!e.fresh.empty()) {
            writing.push_back([&] { done(make(e.fresh + ".tmp", "new " + e.target) && laid.insert(e.fresh + ".tmp").second); });
            writing.push_back([&] { done(laid.count(e.fresh + ".tmp") != 0 && moveTo(e.fresh + ".tmp", e.fresh, RENAME_NOREPLACE)); });
        }
    for (const Entry& e : r.entries)
        if (!e.kept.empty())
            exchange.push_back([&] { done(moveTo(e.target, e.kept, RENAME_NOREPLACE)); });
    for (const Entry& e : r.entries)
        if (!e.fresh.empty())
            exchange.push_back([&] { done(laid.count(e.fresh) != 0 && moveTo(e.fresh, e.target, 0)); });
    exchange.push_back([&] { done(laid.count(r.mainTemp) != 0 && moveTo(r.mainTemp, main, 0)); });
    for (const Entry& e : r.entries)
        if (!e.kept.empty())
            exchange.push_back([&] { done(laid.count(e.kept) != 0 && unlink(at(e.kept).c_str()) == 0); });

    const size_t steps = r.ready ? writing.size() + stop % (exchange.size() + 1) : stop % (writing.size() + 1);
    for (size_t i = 0; i < steps; ++i)
        (i < writing.size() ? writing[i] : exchange[i - writing.size()])();
    return faithful;
}

// The files of the project of that main file as one set: the previous one
// (as laid) and the new one the journal describes (the new main file, each
// new file at its target, no file at a target it removes).
Snapshot projectSet(const std::string& main, const Snapshot& previous, const Record& r, bool renewed)
{
    Snapshot set;
    for (const std::string& name : projectFiles(main))
        if (const Node* n = find(previous, name))
            set[name] = *n;
    if (!renewed)
        return set;
    set[main] = {false, true, "new " + main};
    for (const Entry& e : r.entries) {
        set.erase(e.target);
        if (!e.fresh.empty())
            set[e.target] = {false, true, "new " + e.target};
    }
    return set;
}

// ---- The open and the save ----

juce::File fileOf(const std::string& name)
{
    return juce::File(juce::String(at(name)));
}

// What the open's settling reported.
struct Opened
{
    save_journal::Recovered own;
    std::set<std::string> unused;  // the journals of missing projects it left
};

// The journal steps of the open of a project: its own journal, then those
// of missing projects.
Opened openProject(const juce::File& main)
{
    save_journal::FolderLock lock(main.getParentDirectory());
    Opened o;
    o.own = save_journal::recover(main, engine_files::companionsOf);
    for (const save_journal::UnusedJournal& u : save_journal::recoverAbandoned(main, engine_files::companionsOf)) {
        // No file-system call fails here: a failure reported is a misreading.
        ZOR_FUZZ_CHECK(!u.failed);
        o.unused.insert(u.journal.getFileName().toStdString());
    }
    return o;
}

// Writes a short recording to the path; true when it is in place.
bool writeRecording(const juce::File& file, float level)
{
    wav_format format {};
    format.channels = 1;
    format.sample_rate = 48000.0f;
    format.sample_format = WAV_PCM_16;
    wav_file* wav = wav_open(file.getFullPathName().toRawUTF8(), WAV_WRITE, &format);
    if (wav == nullptr)
        return false;
    const float samples[4] = {0.0f, level, -level, 0.0f};
    const bool ok = wav_write_frames(wav, samples, 4) == 4;
    return wav_close(wav) == 0 && ok;
}

// The journal steps of the save of a project to that main file (a Save As,
// when it does not exist); `recovered` is told what the recovery of the
// main file did, as soon as it is done. True when the save put its files in
// place.
bool saveProject(const juce::File& main, const std::function<void(const save_journal::Recovered&)>& recovered)
{
    save_journal::FolderLock lock(main.getParentDirectory());
    const save_journal::Recovered own = save_journal::recover(main, engine_files::companionsOf);
    recovered(own);
    for (const save_journal::UnusedJournal& u : save_journal::recoverAbandoned(main, engine_files::companionsOf))
        ZOR_FUZZ_CHECK(!u.failed);
    if (own.unused != juce::File() || !own.unrestored.empty())
        return false;
    save_journal::Save save(main);
    if (!save.begin({{engine_files::excitationWavOf(main), true}, {engine_files::measurementWavOf(main), true}}))
        return false;
    FILE* f = save.createMainTemp();
    bool ok = f != nullptr && std::fputs(kSaved, f) >= 0;
    ok = f != nullptr && std::fclose(f) == 0 && ok;
    ok = ok && writeRecording(save.newFile(0), 0.5f) && save.madeNewFile(0) && writeRecording(save.newFile(1), 0.25f)
        && save.madeNewFile(1);
    if (!ok) {
        save.abandon();
        return false;
    }
    return save.commit() == save_journal::Save::Committed::done;
}

// ---- Something put at one of the save's names while it runs ----

struct Plant
{
    std::string journal;  // the journal of the save
    unsigned atStep = 0;  // the step hook's call that plants
    unsigned what = 0;    // 0: nothing; 1: at the main temporary; 2-4: at the first companion's
                          // new file, its ".tmp", its previous file; 5-7: the second's
    bool link = false;    // a link to the file outside (a file only where the save makes files new)
    unsigned calls = 0;
    std::string name;     // where it was planted; "" until it is
    Node node;
} plant;

// The step hook: plants at the chosen name, when it is free, on the chosen call.
void plantAtStep()
{
    if (plant.calls++ != plant.atStep || plant.what == 0)
        return;
    const std::vector<std::string> names = temporaryNames(parseJournal(read_file(at(plant.journal))));
    if (plant.what > names.size() || names[plant.what - 1].empty())
        return;
    const std::string name = names[plant.what - 1];
    // A file where the save makes its files new: at the other names a rename
    // puts the save's file in place of whatever is there.
    const bool file = !plant.link && (plant.what == 1 || plant.what == 3 || plant.what == 6);
    const Node node {!file, true, file ? "planted at " + name : secret};
    if (file ? make(name, node.bytes) : symlink(secret.c_str(), at(name).c_str()) == 0) {
        plant.name = name;
        plant.node = node;
    }
}

// ---- The checks ----

// Nothing outside the folder changed.
void checkOutside()
{
    ZOR_FUZZ_CHECK(read_file(secret) == kSecret);
    ZOR_FUZZ_CHECK(snapshot(outside).size() == 1);
}

// The names (but those `except` allows) hold what they held.
void checkKept(const Snapshot& before, const Snapshot& after, const std::function<bool(const std::string&)>& except)
{
    for (const auto& [name, node] : before)
        if (!except(name))
            ZOR_FUZZ_CHECK(find(after, name) != nullptr && *find(after, name) == node);
    for (const auto& [name, node] : after)
        if (!except(name))
            ZOR_FUZZ_CHECK(before.count(name) != 0);
}

// The recovery of an existing main file used its journal: it went, nothing
// changed but the project's files and the journal's temporaries, and, when
// the folder was one a save could leave, the project's files are one set
// and none of the temporaries is left.
void checkOwnSettled(const std::string& main, const Snapshot& before, const Snapshot& after, const Snapshot& previous,
                     const Record& r, bool faithful, const save_journal::Recovered& recovered)
{
    const std::vector<std::string> temps = temporaries(r);
    checkKept(before, after, [&](const std::string& name) {
        return name == journalOf(main) || std::find(temps.begin(), temps.end(), name) != temps.end()
            || projectFile(main, name);
    });
    ZOR_FUZZ_CHECK(find(after, journalOf(main)) == nullptr);
    if (!faithful)
        return;
    for (const std::string& name : temps)
        ZOR_FUZZ_CHECK(find(after, name) == nullptr);
    ZOR_FUZZ_CHECK(recovered.unrestored.empty());
    Snapshot files;
    for (const std::string& name : projectFiles(main))
        if (const Node* n = find(after, name))
            files[name] = *n;
    ZOR_FUZZ_CHECK(files == projectSet(main, previous, r, false) || files == projectSet(main, previous, r, true));
}

// A recovery used the journal of take.zorc, which does not exist: the
// journal and its temporaries went (and nothing else of its), and once it
// was ready, each previous file it kept went back to its target, whose name
// was free; nothing else changed.
void checkMissingSettled(const Snapshot& before, const Snapshot& after, const Record& r)
{
    std::set<std::string> goes {journalOf("take.zorc"), r.mainTemp};
    std::map<std::string, std::string> back;  // previous file -> its target
    for (const Entry& e : r.entries) {
        goes.insert({e.fresh, e.fresh.empty() ? "" : e.fresh + ".tmp"});
        if (r.ready && !e.kept.empty() && before.count(e.kept) != 0)
            back[e.kept] = e.target;
    }
    checkKept(before, after, [&](const std::string& name) {
        return goes.count(name) != 0 || back.count(name) != 0
            || std::any_of(back.begin(), back.end(), [&](const auto& b) { return b.second == name; });
    });
    for (const std::string& name : goes)
        ZOR_FUZZ_CHECK(name.empty() || find(after, name) == nullptr);
    for (const auto& [kept, target] : back) {
        ZOR_FUZZ_CHECK(find(after, kept) == nullptr && find(before, target) == nullptr);
        ZOR_FUZZ_CHECK(find(after, target) != nullptr && *find(after, target) == *find(before, kept));
    }
}

// True when a journal of `owner` may name the recordings of `main`: their
// recordings' names meet.
bool mayNameRecordingsOf(const std::string& owner, const std::string& main)
{
    for (const juce::File& a : engine_files::companionsOf(fileOf(owner)))
        for (const juce::File& b : engine_files::companionsOf(fileOf(main)))
            if (a.getFileName().toStdString() == b.getFileName().toStdString())
                return true;
    return false;
}

// A recovery of `main` (from `before` to `after`) with the input's journal,
// the one of `owner`'s save: `recovered` is what recover reported for main,
// `unusedOthers` the journals recoverAbandoned left (null when it did not
// run). The journal it uses is settled by the rule of its main file: that
// of an existing project, or that of a missing one, whichever way it is
// met; one it does not use changes nothing.
void checkRecovery(const std::string& main, const std::string& owner, const Snapshot& before, const Snapshot& after,
                   const Snapshot& previous, const Record& r, bool faithful,
                   const save_journal::Recovered& recovered, const std::set<std::string>* unusedOthers)
{
    ZOR_FUZZ_CHECK(recovered.failure.empty());
    const std::string journal = journalOf(owner);
    bool used = before.count(journal) != 0;
    if (main == owner)
        used = used && recovered.unused == juce::File() && !recovered.unreadable;
    else
        used = used && unusedOthers != nullptr && unusedOthers->count(journal) == 0 && before.count(owner) == 0
            && mayNameRecordingsOf(owner, main);
    if (!used)
        checkKept(before, after, [](const std::string&) { return false; });
    else if (before.count(owner) != 0)
        checkOwnSettled(owner, before, after, previous, r, faithful, recovered);
    else
        checkMissingSettled(before, after, r);
}

// After the save of `main`: the planted name holds what was planted (a link
// may have been replaced by a rename, never written through); a save that
// went through put the project's files in place and left nothing else of
// its own; one that gave up left the folder as its recovery left it.
void checkSaved(const std::string& main, const Snapshot& recovered, const Snapshot& after, bool saved)
{
    if (!plant.name.empty()) {
        const Node* n = find(after, plant.name);
        ZOR_FUZZ_CHECK(n != nullptr ? *n == plant.node : plant.node.link);
    }
    const auto planted = [](const std::string& name) { return name == plant.name; };
    if (!saved) {
        checkKept(recovered, after, planted);
        return;
    }
    checkKept(recovered, after, [&](const std::string& name) { return planted(name) || projectFile(main, name); });
    const std::vector<std::string> files = projectFiles(main);
    const Node* n = find(after, files[0]);
    ZOR_FUZZ_CHECK(n != nullptr && !n->link && n->bytes == kSaved);
    for (size_t i = 1; i < files.size(); ++i) {
        n = find(after, files[i]);
        ZOR_FUZZ_CHECK(n != nullptr && !n->link && n->bytes.compare(0, 4, "RIFF") == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (folder.empty()) {
        folder = work_dir() + "/project";
        outside = work_dir() + "/outside";
        secret = outside + "/secret.wav";
        std::atexit(removeFolders);
        save_journal::stepHook = plantAtStep;
    }
    removeFolders();
    ZOR_FUZZ_CHECK(mkdir(folder.c_str(), 0700) == 0 && mkdir(outside.c_str(), 0700) == 0);
    write_file("outside/secret.wav", kSecret, std::strlen(kSecret));

    const auto byte = [&](size_t i) { return i < size ? data[i] : 0; };
    const bool own = (byte(0) & 1) == 0;
    const std::string owner = own ? "room.zorc" : "take.zorc";
    const unsigned way = own ? 0 : (byte(0) >> 1) & 3;
    const std::string opens = way == 0 ? "take.ZORC" : way == 2 ? "" : "take.zorc";  // "": none
    const std::string saves = way < 2 ? "room.zorc" : "take.zorc";
    const std::string journal = size > 4 ? std::string(reinterpret_cast<const char*>(data) + 4, size - 4) : "";
    const Record record = parseJournal(journal);
    plant = Plant();
    plant.journal = journalOf(saves);
    plant.atStep = byte(2);
    plant.what = byte(3) & 7;
    plant.link = (byte(3) & 8) != 0;

    // The folder as the save the journal describes left it.
    layFolder(record, own);
    const Snapshot previous = snapshot(folder);
    const bool faithful = layStoppedSave(owner, record, byte(1));
    if (size >= 4)
        ZOR_FUZZ_CHECK(make(journalOf(owner), journal));
    Snapshot current = snapshot(folder);

    if (!opens.empty()) {
        const Opened opened = openProject(fileOf(opens));
        const Snapshot afterOpen = snapshot(folder);
        checkOutside();
        checkRecovery(opens, owner, current, afterOpen, previous, record, faithful, opened.own, &opened.unused);
        current = afterOpen;
    }

    Snapshot recovered;
    const bool saved = saveProject(fileOf(saves), [&](const save_journal::Recovered& r) {
        recovered = snapshot(folder);
        checkOutside();
        checkRecovery(saves, owner, current, recovered, previous, record, faithful, r, nullptr);
    });
    checkOutside();
    checkSaved(saves, recovered, snapshot(folder), saved);
    return 0;
}
