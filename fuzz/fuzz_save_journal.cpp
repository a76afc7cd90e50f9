// The journal of a project's save, read back from the project's folder: for
// any journal beside a project and the files of others, opening the project
// and saving it again (the journal steps of Zor Calibration's open and save)
// changes no file but the project's own, nothing outside the folder, and
// never crashes. The first byte of the input says whose journal the rest
// is: even, the project's own (".room.zorc-journal"); odd, that of
// "take.zorc", a project that does not exist, whose recordings' names are
// those of the project "take.ZORC" beside it.
#include "fuzz_support.h"

#include "analysis/wav.h"
#include "calibration/engine/EngineFiles.h"
#include "calibration/engine/SaveJournal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace zorfuzz;

namespace {

// The files of others: each keeps its bytes.
const std::map<std::string, std::string> kOthers = {
    {"notes.txt", "the user's notes\n"},
    {"other.zorc", "[another project]\n"},
    {"take.ZORC", "[a project saved with its extension in capitals]\n"},
    {"take_excitation.wav", "take's excitation"},
    {"take_measurement.wav", "take's measurement"},
    {".take_excitation.wav-previous.tmp", "planted as take's previous excitation"},
    {".notes.txt-previous.tmp", "planted in place of the notes\n"},
};
// Files at the names of take.zorc's temporaries, and links to the file
// outside: each keeps its bytes or goes.
const std::map<std::string, std::string> kMayGo = {
    {".take.zorc-saving.tmp", "[planted project]\n"},
    {".take_measurement.wav-saving.tmp", "planted as take's new measurement"},
};
const char* const kLinks[] = {".room_measurement.wav-saving.tmp", ".take_excitation.wav-saving.tmp"};
// The project's own files, and files at names of its temporaries.
const std::map<std::string, std::string> kProject = {
    {"room.zorc", "[project]\nthe previous one\n"},
    {"room_excitation.wav", "the previous excitation"},
    {"room_measurement.wav", "the previous measurement"},
    {".room.zorc-saving.tmp", "[planted project]\n"},
    {".room_excitation.wav-saving.tmp", "planted as the new excitation"},
    {".room_measurement.wav-previous.tmp", "planted as the previous measurement"},
};
const char* const kSaved = "[project]\nthe new one\n";
const char* const kSecret = "a file outside the project's folder\n";

std::string folder, outside, secret;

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

void put(const std::string& name, const std::string& bytes)
{
    write_file("project/" + name, bytes.data(), bytes.size());
}

// The file's bytes, or "" and false when no plain file has the name.
bool fileAt(const std::string& name, std::string& bytes)
{
    struct stat st {};
    if (lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    bytes = read_file(folder + "/" + name);
    return true;
}

bool present(const std::string& name)
{
    struct stat st {};
    return lstat((folder + "/" + name).c_str(), &st) == 0;
}

// A name the project's open and save may make, change or remove.
bool projectsOwn(const std::string& name)
{
    for (const char* own : {"room.zorc", "room_excitation.wav", "room_measurement.wav"})
        if (name == own || name.rfind("." + std::string(own) + "-", 0) == 0)
            return true;
    return false;
}

std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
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

// The journal steps of the open and the save of room.zorc; true when the
// save put its files in place.
bool openAndSave(const juce::File& room)
{
    {
        save_journal::FolderLock lock(room.getParentDirectory());
        save_journal::recover(room, engine_files::companionsOf);
        save_journal::recoverAbandoned(room, engine_files::companionsOf);
    }
    save_journal::FolderLock lock(room.getParentDirectory());
    const save_journal::Recovered recovered = save_journal::recover(room, engine_files::companionsOf);
    save_journal::recoverAbandoned(room, engine_files::companionsOf);
    if (recovered.unused != juce::File() || !recovered.unrestored.empty())
        return false;
    save_journal::Save save(room);
    if (!save.begin({{engine_files::excitationWavOf(room), true}, {engine_files::measurementWavOf(room), true}}))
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (folder.empty()) {
        folder = work_dir() + "/project";
        outside = work_dir() + "/outside";
        secret = outside + "/secret.wav";
        std::atexit(removeFolders);
    }
    removeFolders();
    ZOR_FUZZ_CHECK(mkdir(folder.c_str(), 0700) == 0 && mkdir(outside.c_str(), 0700) == 0);
    write_file("outside/secret.wav", kSecret, std::strlen(kSecret));
    for (const auto* files : {&kOthers, &kMayGo, &kProject})
        for (const auto& [name, bytes] : *files)
            put(name, bytes);
    for (const char* link : kLinks)
        ZOR_FUZZ_CHECK(symlink(secret.c_str(), (folder + "/" + link).c_str()) == 0);
    if (size > 0)
        put((data[0] & 1) == 0 ? ".room.zorc-journal" : ".take.zorc-journal",
            std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    const std::vector<std::string> before = namesIn(folder);

    const bool saved = openAndSave(juce::File(juce::String(folder + "/room.zorc")));

    // Nothing outside the folder changed, and nothing of others but what may go.
    ZOR_FUZZ_CHECK(read_file(secret) == kSecret);
    ZOR_FUZZ_CHECK(namesIn(outside).size() == 1);
    std::string bytes;
    for (const auto& [name, expected] : kOthers)
        ZOR_FUZZ_CHECK(fileAt(name, bytes) && bytes == expected);
    for (const auto& [name, expected] : kMayGo)
        ZOR_FUZZ_CHECK(!present(name) || (fileAt(name, bytes) && bytes == expected));
    for (const char* link : kLinks) {
        char target[4096];
        const ssize_t n = readlink((folder + "/" + link).c_str(), target, sizeof target);
        ZOR_FUZZ_CHECK(!present(link) || std::string(target, n > 0 ? static_cast<size_t>(n) : 0) == secret);
    }
    // No new name but the project's own: the journal of take.zorc and the
    // files it names are there or gone.
    for (const std::string& name : namesIn(folder))
        ZOR_FUZZ_CHECK(projectsOwn(name) || std::find(before.begin(), before.end(), name) != before.end());

    // A save that went through wrote the project's files and left no journal.
    if (saved) {
        ZOR_FUZZ_CHECK(fileAt("room.zorc", bytes) && bytes == kSaved);
        for (const char* wav : {"room_excitation.wav", "room_measurement.wav"})
            ZOR_FUZZ_CHECK(fileAt(wav, bytes) && bytes.compare(0, 4, "RIFF") == 0);
        ZOR_FUZZ_CHECK(!present(".room.zorc-journal"));
    }
    return 0;
}
