// Saving and opening measurement projects (the project file and its two WAV
// files), revert, the unsaved-changes test and the quit prompt.
//
// The saved state and the file hold the project in file layout: while a
// preset p is current, preset slot p holds the working mixer and the working
// mixer's place holds the default configuration.
#include "QLYDelegate.h"

#include "EngineFiles.h"
#include "SaveJournal.h"
#include "SaveRecover.h"
#include "SaveTesting.h"

#include "analysis/wav.h"
#include "calibration/projectfile/qly_project_file.h"
#include "device/zor_file.h"
#include "device/zor_transfer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// The identity of the measurement data at the last updateSavedState.
struct MeasurementIdentity
{
    const float* data = nullptr;
    size_t size = 0;
    unsigned long generation = 0;

    bool operator==(const MeasurementIdentity& o) const
    {
        return data == o.data && size == o.size && generation == o.generation;
    }
};

MeasurementIdentity currentMeasurementIdentity()
{
    const EngineState& s = engineState();
    return {s.measurementBuffer.empty() ? nullptr : s.measurementBuffer.data(), s.measurementBuffer.size(),
            s.measurementGeneration};
}

MeasurementIdentity savedMeasurementBuffer;

// The record in file layout.
void toFileLayout(qly_project& p)
{
    const int preset = p.main.preset;
    if (preset >= 0 && preset < QLY_PROJECT_PRESETS) {
        p.presets[preset] = p.mixer;
        p.mixer = engineState().defaultMixer;
    }
}

// Turns the file layout back: the default configuration from the working
// mixer's place, the working mixer from the current preset's slot.
void fromFileLayout(qly_project& p)
{
    const int preset = p.main.preset;
    if (preset >= 0 && preset < QLY_PROJECT_PRESETS) {
        engineState().defaultMixer = p.mixer;
        p.mixer = p.presets[preset];
    }
}

bool differ(const void* a, const void* b, size_t n)
{
    return std::memcmp(a, b, n) != 0;
}

// The measurement settings with the sound-card choice taken out.
qly_measurement_settings withoutSoundDevices(qly_measurement_settings m)
{
    m.input_device = m.output_device = m.hp_output_device = 0;
    m.input_device_entry = m.output_device_entry = m.hp_output_device_entry = 0;
    return m;
}

bool rateAccepted(float fs)
{
    return fs == 44100.0f || fs == 48000.0f || fs == 96000.0f;
}

// The connector of the subwoofer output of a model class, 0 when it has none.
int subConnectorOf(int modelClass)
{
    switch (modelClass) {
    case 4000: return 1 << 3;
    case 8000: return 1 << 7;
    case 16000: return 1 << 15;
    default: return 0;
    }
}

// The measurement of a project read from its two WAV files.
struct WavMeasurement
{
    float sampleRate = 0.0f;
    std::vector<float> excitation;
    std::vector<float> responses;
};

// What an open made of the two recordings: read; not usable (the project
// opens without measurement data); or refused (a file could not be read, or
// the two do not fit the project).
struct WavCheck
{
    enum Result { Read, Unusable, Refused } result = Unusable;
    bool bothMissing = false;  // neither file is there
    bool anyThere = false;     // a recording is there that could not be used
    std::string lines;         // each file that could not be used or read, and why
};

void addFileLine(std::string& lines, const juce::File& file, const std::string& why)
{
    if (!lines.empty())
        lines += "\n";
    lines += file.getFullPathName().toStdString() + "\n    " + why;
}

std::string readErrorText(int error)
{
    return "could not be read: " + std::string(std::strerror(error != 0 ? error : EIO));
}

// Reads both WAV files: mono, an accepted rate, an excitation of F frames
// longer than the silence before the sweep, and exactly F x mics x
// loudspeakers frames of responses. Unusable when either file is not there
// or is not a WAV file read here; refused when either cannot be read, or
// when the two do not fit the project.
WavCheck readMeasurementWavs(const juce::File& excitationFile, const juce::File& measurementFile, int nmic, int nspk,
                             float padSeconds, WavMeasurement& out)
{
    wav_format excFormat {};
    wav_format measFormat {};
    wav_file* exc = wav_open(excitationFile.getFullPathName().toRawUTF8(), WAV_READ, &excFormat);
    const int excError = errno;
    wav_file* meas = wav_open(measurementFile.getFullPathName().toRawUTF8(), WAV_READ, &measFormat);
    const int measError = errno;
    struct Closer
    {
        wav_file* a;
        wav_file* b;
        ~Closer()
        {
            wav_close(a);
            wav_close(b);
        }
    } closer {exc, meas};

    WavCheck check;
    // An error met opening either is never taken for a missing file.
    enum class Found { there, missing, notWav, unreadable };
    const auto found = [](const wav_file* wav, int error) {
        return wav != nullptr ? Found::there
            : error == ENOENT ? Found::missing
            : error == EINVAL ? Found::notWav
                              : Found::unreadable;
    };
    const Found excFound = found(exc, excError);
    const Found measFound = found(meas, measError);
    if (excFound == Found::unreadable || measFound == Found::unreadable) {
        check.result = WavCheck::Refused;
        if (excFound == Found::unreadable)
            addFileLine(check.lines, excitationFile, readErrorText(excError));
        if (measFound == Found::unreadable)
            addFileLine(check.lines, measurementFile, readErrorText(measError));
        return check;
    }
    if (excFound != Found::there || measFound != Found::there) {
        check.bothMissing = excFound == Found::missing && measFound == Found::missing;
        check.anyThere = !check.bothMissing;
        if (!check.bothMissing) {
            const auto why = [](Found f) -> std::string {
                return f == Found::missing ? "is missing"
                    : f == Found::notWav   ? "is not a WAV file this program reads"
                                           : "is left unused, as the other file cannot be used";
            };
            addFileLine(check.lines, excitationFile, why(excFound));
            addFileLine(check.lines, measurementFile, why(measFound));
        }
        return check;
    }

    check.result = WavCheck::Refused;
    const int64_t frames = excFormat.frames;
    const int64_t expected = frames * nmic * nspk;
    const int64_t silence = std::llround(padSeconds * excFormat.sample_rate);
    if (excFormat.channels != 1 || measFormat.channels != 1 || !rateAccepted(excFormat.sample_rate)
        || !rateAccepted(measFormat.sample_rate) || frames < 1 || frames <= silence || nmic < 1 || nspk < 1
        || measFormat.frames != expected)
        return check;

    try {
        out.excitation.assign(static_cast<size_t>(frames), 0.0f);
        out.responses.assign(static_cast<size_t>(expected), 0.0f);
    } catch (const std::bad_alloc&) {
        return check;
    }
    const auto readFailed = [&](const juce::File& file) {
        const int error = errno;
        addFileLine(check.lines, file,
                    error == EINVAL ? "ended before the end of its data (it may have been changed meanwhile)"
                                    : readErrorText(error));
        return check;
    };
    if (wav_read_frames(exc, out.excitation.data(), static_cast<int>(frames)) != frames)
        return readFailed(excitationFile);
    // The responses may pass the largest count one call reads.
    int64_t done = 0;
    while (done < expected) {
        const int chunk = static_cast<int>(std::min<int64_t>(expected - done, 1 << 20));
        if (wav_read_frames(meas, out.responses.data() + done, chunk) != chunk)
            return readFailed(measurementFile);
        done += chunk;
    }
    out.sampleRate = excFormat.sample_rate;
    check.result = WavCheck::Read;
    return check;
}

// The text of a refused open: the general one, and when a file could not
// be read, which and why, and that nothing changed.
std::string cannotOpenText(const std::string& lines)
{
    const std::string text = "Could not open measurement project.";
    if (lines.empty())
        return text;
    return text + "\n" + lines + "\nThe project in the program is unchanged.";
}

// The warning of an open whose recordings are there but cannot be used.
std::string unusableRecordingsText(const std::string& lines)
{
    return "The measurement data of this project could not be used:\n" + lines
        + "\nThe project is opened without measurement data. Its files are left as they are: saving the project "
          "keeps them until a new measurement is saved.";
}

// Writes frames in pieces; false when fewer were stored.
bool writeFrames(wav_file* wav, const float* samples, size_t frames)
{
    size_t done = 0;
    while (done < frames) {
        const int chunk = static_cast<int>(std::min<size_t>(frames - done, 1 << 20));
        if (wav_write_frames(wav, samples + done, chunk) != chunk)
            return false;
        done += static_cast<size_t>(chunk);
    }
    return true;
}

// The alert text for files a save could not put back.
std::string unrestoredText(const std::vector<save_journal::Unrestored>& files)
{
    juce::String text;
    for (const save_journal::Unrestored& f : files) {
        text += "\n" + f.target.getFullPathName();
        if (f.kept != juce::File())
            text += "\n    is kept as " + f.kept.getFullPathName();
        else
            text += "\n    holds a new file that could not be removed";
    }
    return text.toStdString();
}

// The alert text for a journal of the project that recovery did not use,
// when the project is opened or saved. The journal stays until the user
// removes it, and the chooser does not show it: the text says so.
std::string unusedJournalText(const save_journal::Recovered& r, bool opening)
{
    const std::string found = "An unfinished save of this project was found and not used:\n"
        + r.unused.getFullPathName().toStdString() + "\n(" + r.why + ").\n";
    const std::string remove =
        "If that unfinished save is not needed, remove the file (it is hidden: its name starts with a dot)";
    if (opening)
        return found
            + "The project is opened as its files stand. While that file is there, the project cannot be saved "
              "under this name and this message comes back at every open. "
            + remove + ".";
    return found + "The project was not saved. " + remove + ", or save the project under another name.";
}

// The line that gives an error, "" for none.
std::string errorLine(int error)
{
    return error != 0 ? "\n" + std::string(std::strerror(error)) + "." : std::string();
}

// The alert text for a journal of the project that could not be read: the
// open or the save does not go on, as the files may be a mix of two saves.
std::string unreadableJournalText(const save_journal::Recovered& r, bool opening)
{
    return "An unfinished save of this project was found, but it could not be read:\n"
        + r.unused.getFullPathName().toStdString() + errorLine(r.error)
        + (opening ? "\nThe project was not opened, as its files may be a mix of two saves. Please check the disk, "
                     "then open the project again."
                   : "\nThe project was not saved, as its files may be a mix of two saves. Please check the disk, "
                     "then save again.");
}

// The alert text for an unfinished save that could not be finished as its
// folder cannot be written (a read-only medium or share, a folder without
// write permission): the open is refused, and the user is told the way out.
std::string readOnlyText(const std::vector<std::string>& failures)
{
    std::string text = "The project was not opened: an unfinished save in its folder must be finished first, and the "
                       "folder cannot be written:";
    for (const std::string& failure : failures)
        text += "\n" + failure;
    return text
        + "\nThe files of the project are left as they are. To open it, copy the whole folder to a place that can be "
          "written (a folder on the computer's disk) and open the project there.";
}

// The alert text for journals of projects that do not exist that recovery
// did not use. They stay, and the text comes back at every open in their
// folder until the user removes them.
std::string unusedOtherJournalsText(const std::vector<save_journal::UnusedJournal>& journals)
{
    const bool one = journals.size() == 1;
    std::string text = one ? "An unfinished save of another project, which does not exist, was found and not used:"
                           : "Unfinished saves of other projects, which do not exist, were found and not used:";
    for (const save_journal::UnusedJournal& j : journals)
        text += "\n" + j.journal.getFullPathName().toStdString() + "\n(" + j.why + ").";
    return text
        + (one ? "\nThis message comes back at every open of a project in this folder while that file is there. "
                 "If that unfinished save is not needed, remove the file (it is hidden: its name starts with a dot)."
               : "\nThis message comes back at every open of a project in this folder while those files are there. "
                 "If those unfinished saves are not needed, remove the files (they are hidden: their names start "
                 "with a dot).");
}

// The alert text for unfinished saves that could not be checked or settled,
// as a file-system call failed: each failure as "Could not ...". Their
// journals stay, and the next open or save tries again.
std::string unsettledText(const std::vector<std::string>& failures, bool opening)
{
    std::string text = "An unfinished save in this project's folder could not be checked or finished:";
    for (const std::string& failure : failures)
        text += "\n" + failure;
    return text
        + (opening ? "\nThe project was not opened, as its files may be a mix of two saves. Please check the disk, "
                     "then open the project again."
                   : "\nThe project was not saved. Please check the disk, then save again.");
}

// The failures of a recovery and of the settling of other projects'
// journals; `readOnly` tells whether every one is of a folder that cannot
// be written.
std::vector<std::string> unsettledFailures(const save_journal::Recovered& own,
                                           const std::vector<save_journal::UnusedJournal>& others,
                                           bool* allReadOnly = nullptr)
{
    std::vector<std::string> failures;
    bool written = false;
    if (!own.failure.empty()) {
        failures.push_back(own.failure);
        written = written || !own.readOnly;
    }
    for (const save_journal::UnusedJournal& j : others)
        if (j.failed) {
            failures.push_back(j.why);
            written = written || !j.readOnly;
        }
    if (allReadOnly != nullptr)
        *allReadOnly = !failures.empty() && !written;
    return failures;
}

// The line of a save that did not go through, before the project file was
// replaced, that says the project saved before is as it was; "" where no
// project was saved under that name before.
std::string previousUnchangedLine(const juce::File& projectFile)
{
    struct stat st {};
    return ::lstat(projectFile.getFullPathName().toRawUTF8(), &st) == 0
        ? "\nThe previously saved files of the project are unchanged."
        : std::string();
}

// The alert text for a save that did not go through and could not clear up
// after itself: its journal stays for the next open or save.
std::string leftJournalText(const save_journal::Save& save, const juce::File& projectFile)
{
    return "The save did not go through, and what it had begun could not all be cleared away:\n" + save.failure()
        + "\nThis is finished when the project is next opened or saved. Please check the disk, then save again."
        + previousUnchangedLine(projectFile);
}

// The alert text for a save that could not begin; "" for the general one.
std::string saveRefusalText(const save_journal::Save& save, const juce::File& projectFile)
{
    switch (save.refusal()) {
    case save_journal::Save::Refusal::notAFile: {
        const char* found = "is not a file";
        switch (save.refusedFound()) {
        case save_journal::Save::Found::folder: found = "is a folder"; break;
        case save_journal::Save::Found::link: found = "is a link"; break;
        case save_journal::Save::Found::other: break;
        }
        return "One of this project's files cannot be saved:\n" + save.refusedTarget().getFullPathName().toStdString()
            + "\n" + found + ". Please move it away, or save the project under another name.";
    }
    case save_journal::Save::Refusal::nameTooLong: {
        // Every name the save makes holds the project's name; the limit is
        // said for the name as it is typed into the save chooser, which adds
        // the extension.
        const juce::String extension = projectFile.getFileExtension();
        const size_t bytes = projectFile.getFileNameWithoutExtension().getNumBytesAsUTF8();
        const size_t most = bytes > save.nameExcess() ? bytes - save.nameExcess() : 0;
        return "The name of this project is too long for the files saved with it:\n"
            + projectFile.getFullPathName().toStdString() + "\nPlease save it under a name of at most "
            + std::to_string(most) + " characters"
            + (extension.isEmpty() ? std::string() : ", not counting \"" + extension.toStdString() + "\"")
            + " (an accented or non-Latin letter counts as two or more).";
    }
    default:
        return {};
    }
}

// The alert text for a save whose files are in place but whose folder could
// not be flushed to the disk.
std::string unflushedText(const juce::File& projectFile)
{
    return "The project was saved, but its folder could not be written to the disk:\n"
        + projectFile.getParentDirectory().getFullPathName().toStdString()
        + "\nThe save may not have reached the disk. Please try to save again in a different directory.";
}

// The alert text for a folder whose lock another program holds.
std::string folderBusyText(const juce::File& projectFile)
{
    return "Another program is saving files in the folder of this project:\n"
        + projectFile.getParentDirectory().getFullPathName().toStdString()
        + "\nPlease try again when it has finished.";
}

}  // namespace

// ---- Saved state ------------------------------------------------------------------

void QLYDelegate::updateSavedState()
{
    EngineState& s = engineState();
    s.savedProject = s.project;
    toFileLayout(s.savedProject);
    savedMeasurementBuffer = currentMeasurementIdentity();
    if (s.project.main.lock == 0 && beforeActive) {
        beforeActive = false;
        if (eqPaneComponent != nullptr)
            eqPaneComponent->updateFromParameters();
        if (eqPaneComponentSmall != nullptr)
            eqPaneComponentSmall->updateFromParameters();
    }
}

bool QLYDelegate::isProjectModified()
{
    const EngineState& s = engineState();
    if (!(currentMeasurementIdentity() == savedMeasurementBuffer))
        return true;

    auto current = std::make_unique<qly_project>(s.project);
    toFileLayout(*current);
    const qly_project& saved = s.savedProject;

    const qly_measurement_settings a = withoutSoundDevices(current->measurement);
    const qly_measurement_settings b = withoutSoundDevices(saved.measurement);
    if (differ(&a, &b, sizeof a))
        return true;
    // From the working mixer to the end of the record, value for value.
    const size_t from = offsetof(qly_project, mixer);
    return differ(reinterpret_cast<const char*>(current.get()) + from, reinterpret_cast<const char*>(&saved) + from,
                  sizeof(qly_project) - from);
}

void QLYDelegate::revertToSaved()
{
    if (beforeActive)
        return;
    if (noisePlaying)
        stopNoise();
    EngineState& s = engineState();
    s.project = s.savedProject;
    fromFileLayout(s.project);
    projectImage = s.project;
    normalizeEqSelection();
    for (bool& dirty : viewDirty)
        dirty = true;
    sendToZor(true);
}

bool QLYDelegate::askSaveChanges()
{
    if (noisePlaying)
        stopNoise();
    // Names still being typed on the Measurement page belong to the project.
    if (measurementComponent != nullptr)
        measurementComponent->storeTypedNames();
    EngineState& s = engineState();
    if (s.project.main.lock != 0)
        return true;
    // While "Before" is on, the working mixer is the saved one: the question
    // is about the tuning set aside.
    bool modified = false;
    if (beforeActive) {
        std::swap(s.project.mixer, s.beforeAfterMixer);
        modified = isProjectModified();
        std::swap(s.project.mixer, s.beforeAfterMixer);
    } else {
        modified = isProjectModified();
    }
    if (!modified)
        return true;

    const int answer = ui.ask(zor::ui::Icon::Warning, "Do you want to save the changes you made?",
                              "Your changes will be lost if you don't save them.",
                              {{"Save", 1, false}, {"Don't Save", 2, false}, {"Cancel", 0, true}});
    if (answer == 2)
        return true;
    if (answer != 1)
        return false;
    const bool comparing = beforeActive;
    const auto compared = std::make_unique<qly_mixer>(s.project.mixer);
    if (comparing)
        putWorkingMixer(s.beforeAfterMixer);
    if (saveProject() == SaveOutcome::saved)
        return true;
    // Not saved: the comparison is shown and held as before the question.
    if (comparing && beforeActive)
        putWorkingMixer(*compared);
    return false;
}

void QLYDelegate::putWorkingMixer(const qly_mixer& mixer)
{
    EngineState& s = engineState();
    s.project.mixer = mixer;
    sendToZor(false);
    applyMixer(s.project.mixer, false);
    updateTrackerSettings();
    projectImage.mixer = s.project.mixer;
    setViewsDirty(false);
    notifyListeners(processingChanged);
    notifyListeners(parametersChanged);
}

// ---- Save ---------------------------------------------------------------------------

bool QLYDelegate::saveMeasurementAs()
{
    // A Save As that is cancelled or fails leaves the project on its file.
    const bool had = hasSavedState;
    hasSavedState = false;
    const SaveOutcome outcome = saveProject();
    if (outcome == SaveOutcome::cancelled || outcome == SaveOutcome::failed)
        hasSavedState = had;
    return outcome != SaveOutcome::cancelled;
}

bool QLYDelegate::saveMeasurement()
{
    return saveProject() != SaveOutcome::cancelled;
}

QLYDelegate::SaveOutcome QLYDelegate::saveProject()
{
    EngineState& s = engineState();
    // 1. With the names still being typed on the Measurement page.
    if (measurementComponent != nullptr)
        measurementComponent->storeTypedNames();
    updateGuiState();

    // 2. (A save that fails leaves the project on the file it had.)
    const juce::String previousPath = projectPath;
    if (!hasSavedState) {
        const std::string path = ui.chooseFileToSave(
            "Save measurement data as...", preferences.getLastDataFileDirectory().toStdString(), "*.zorc");
        if (path.empty())
            return SaveOutcome::cancelled;
        projectPath = juce::String::fromUTF8(path.c_str());
        preferences.setLastDataFileDirectory(juce::File(projectPath).getParentDirectory().getFullPathName());
    }

    // 3.
    const juce::File projectFile(projectPath);
    const juce::File excitationFile = engine_files::excitationWavOf(projectFile);
    const juce::File measurementFile = engine_files::measurementWavOf(projectFile);
    const juce::String name = projectFile.getFileNameWithoutExtension();

    // 4. The measurement data and their dimensions.
    const qly_init_params& lib = s.libraryParams;
    const size_t excFrames = static_cast<size_t>(std::max(lib.resp_len, 0));
    const size_t measFrames = excFrames * static_cast<size_t>(std::max(lib.num_mics, 0))
        * static_cast<size_t>(std::max(lib.num_spks, 0));
    const bool haveMeasurement = !s.measurementBuffer.empty();
    if (!haveMeasurement)
        measurementWavWritten = false;
    const bool writeWavs = haveMeasurement && (!hasSavedState || !measurementWavWritten);

    // Every file is written to a temporary beside its target, and the three
    // change together: the new WAV files (or, without measurement data, none)
    // and the project file that names them. Under the folder's lock, a save
    // of this file that an earlier run left unfinished is completed or undone
    // first, and so are the leftovers of saves to names that never came into
    // being. A journal of this file that cannot be used is kept, and the save
    // is refused: it names files that are not this project's own, and the
    // user decides what becomes of them.
    const int previousWavFlag = s.project.measurement.measurement_wav;
    save_journal::FolderLock lock(projectFile.getParentDirectory());
    std::string refusal;  // a message in place of the general one
    std::vector<save_journal::Unrestored> unrestored;
    if (lock.busy()) {
        refusal = folderBusyText(projectFile);
    } else if (!lock.failure().empty()) {
        refusal = unsettledText({lock.failure()}, false);
    } else {
        const save_journal::Recovered recovered = save_journal::recover(projectFile, engine_files::companionsOf);
        const std::vector<std::string> failures = unsettledFailures(
            recovered, save_journal::recoverAbandoned(projectFile, engine_files::companionsOf));
        unrestored = recovered.unrestored;  // told as such
        if (unrestored.empty() && !failures.empty())
            refusal = unsettledText(failures, false);
        else if (unrestored.empty() && recovered.unreadable)
            refusal = unreadableJournalText(recovered, false);
        else if (unrestored.empty() && recovered.unused != juce::File())
            refusal = unusedJournalText(recovered, false);
    }
    // Without measurement data, the recordings of this name go, unless the
    // last open of this file found them and could not use them: those are
    // the user's until a measurement is saved over them.
    const bool keepRecordings = !haveMeasurement && keptRecordingsOf != juce::File() && projectFile == keptRecordingsOf;
    save_journal::Save save(projectFile);
    std::vector<save_journal::Companion> companions;
    if (writeWavs || (!haveMeasurement && !keepRecordings))
        companions = {{excitationFile, writeWavs}, {measurementFile, writeWavs}};
    bool failed = !refusal.empty() || !unrestored.empty();
    if (!failed && !save.begin(companions)) {
        failed = true;
        refusal = saveRefusalText(save, projectFile);
    }

    // 5.
    FILE* f = failed ? nullptr : save.createMainTemp();
    if (f == nullptr)
        failed = true;
    // The first step of the writers that fails is told: the file and its error.
    const auto writerFailed = [&save](const char* step, const juce::File& file, int error) {
        save.failedAt(step, file, error);
        return true;
    };
    const auto wavTemporary = [&save](size_t i) { return save.writerTemporaryOf(i); };

    // 6.
    wav_file* excWav = nullptr;
    wav_file* measWav = nullptr;
    if (writeWavs) {
        s.project.measurement.measurement_wav = 1;
        if (!failed) {
            wav_format format {};
            format.channels = 1;
            format.sample_rate = lib.fs;
            format.sample_format = WAV_PCM_16;
            // A writer that could not open may have left its temporary.
            wav_file** const wavs[] = {&excWav, &measWav};
            for (size_t i = 0; i < 2 && !failed; ++i) {
                *wavs[i] = wav_open(save.newFile(i).getFullPathName().toRawUTF8(), WAV_WRITE, &format);
                if (*wavs[i] == nullptr) {
                    failed = writerFailed("create", wavTemporary(i), errno);
                    save.writerMayHaveLeft(i);
                }
            }
            failed = failed || s.excitationBuffer.size() < excFrames || s.measurementBuffer.size() < measFrames
                || excFrames == 0;
        }
    } else if (!measurementWavWritten && !keepRecordings) {
        s.project.measurement.measurement_wav = 0;
    }
    if (!failed)
        save_journal::step();

    if (!failed) {
        // 7. The project file's writers do not give their errors: a write
        // that failed leaves its error and the file's error mark (10.).
        errno = 0;
        auto snapshot = std::make_unique<qly_project>(s.project);
        toFileLayout(*snapshot);
        int result = write_project_main(snapshot.get(), f);
        if (result != 0) {
            std::fprintf(stderr, "%s: Could not save measurement parameters, %d\n", "", result);
            failed = true;
        }
        result = write_mixer_sections(snapshot.get(), f);
        if (result != 0) {
            std::fprintf(stderr, "%s: Could not save measurement parameters, %d\n", "", result);
            failed = true;
        }
        result = write_preset_sections(snapshot.get(), f);
        if (result != 0) {
            std::fprintf(stderr, "%s: Could not save presets, %d\n", "", result);
            failed = true;
        }

        // 8. The device's settings records, when the engine holds them.
        if (!failed && s.connectionState != 0) {
            const int model = getModelCode();
            zor_control control {};
            zor_setup setup {};
            zor_inputs inputs {};
            zor_presets presets {};
            getControl(control);
            getSetup(setup);
            getInputs(inputs);
            getPresets(presets);
            failed = zor_save_version(f, model) != 0 || zor_save_control(&control, f) != 0
                || zor_save_setup(&setup, f, model) != 0 || zor_save_inputs(&inputs, f, model) != 0
                || zor_save_presets(&presets, f) != 0;
        }

        if (failed || std::ferror(f) != 0)
            failed = writerFailed("write", save.mainTemp(), std::ferror(f) != 0 ? errno : 0);

        // 9.
        if (!failed && writeWavs) {
            if (!writeFrames(excWav, s.excitationBuffer.data(), excFrames))
                failed = writerFailed("write", wavTemporary(0), errno);
            else if (!writeFrames(measWav, s.measurementBuffer.data(), measFrames))
                failed = writerFailed("write", wavTemporary(1), errno);
        }
    }

    // 10. A failed flush counts as a failed write.
    if (f != nullptr) {
        if (std::ferror(f) != 0)
            failed = true;
        errno = 0;
        if (std::fclose(f) != 0)
            failed = writerFailed("write", save.mainTemp(), errno);
    }
    // A writer that closes renames its file in even when a later step of
    // its close fails: the save notes the file as its own whenever the
    // writer may have put it there, so that giving up removes it.
    wav_file* const wavs[] = {excWav, measWav};
    for (size_t i = 0; i < 2; ++i) {
        wav_file* const wav = wavs[i];
        if (wav == nullptr)
            continue;
        const bool renaming = !failed;
        if (failed)
            wav->failed = 1;  // abandoned: nothing is moved into place
        struct stat st {};
        const bool identified = ::fstat(::fileno(wav->file), &st) == 0;
        const int closed = wav_close(wav);
        if (closed != WAV_CLOSED && renaming)
            failed = writerFailed("write", wavTemporary(i), errno);
        // A temporary it could not remove keeps the journal, which names it.
        if (closed == WAV_TEMP_LEFT)
            save.writerMayHaveLeft(i);
        if (!renaming)
            continue;
        if (!identified) {
            save.mayHaveMadeNewFile(i);
            failed = true;
        } else {
            const save_journal::Save::Identity written {st.st_dev, st.st_ino};
            if (!save.madeNewFile(i, &written))
                failed = true;
        }
    }

    // A save whose files are in place but may not have reached the disk
    // leaves the project on its new file, still marked modified, and the
    // WAV files to be written again.
    bool unflushed = false;
    if (!failed) {
        const save_journal::Save::Committed committed = save.commit();
        failed = committed == save_journal::Save::Committed::undone;
        unflushed = committed == save_journal::Save::Committed::unflushed;
        unrestored = save.unrestored();
    } else {
        save.abandon();
    }

    if (!failed && writeWavs) {
        measurementWavWritten = true;
        if (projectFile == keptRecordingsOf)
            keptRecordingsOf = juce::File();
    }
    // 11. Without measurement data no WAV files of this name are left but
    // those kept above.
    if (!haveMeasurement)
        measurementWavWritten = false;

    lock.release();

    // 12.
    if (unflushed) {
        hasSavedState = true;
        if (writeWavs)
            measurementWavWritten = false;
        if (shell != nullptr)
            shell->setMainWindowTitle(shell->getApplicationName() + "  -  " + name);
        ui.alert(zor::ui::Icon::Warning, "An error occured while saving the measurement.\n",
                 unflushedText(projectFile), "OK");
        return SaveOutcome::unflushed;
    }
    if (failed) {
        projectPath = previousPath;
        s.project.measurement.measurement_wav = previousWavFlag;
        if (!refusal.empty())
            ui.alert(zor::ui::Icon::Warning, "An error occured while saving the measurement.\n", refusal, "OK");
        else if (!unrestored.empty())
            ui.alert(zor::ui::Icon::Warning, "An error occured while saving the measurement.\n",
                     "The previous files of the project could not all be put back:\n" + unrestoredText(unrestored),
                     "OK");
        else if (save.leftJournal() && !save.failure().empty())
            ui.alert(zor::ui::Icon::Warning, "An error occured while saving the measurement.\n",
                     leftJournalText(save, projectFile), "OK");
        else
            ui.alert(zor::ui::Icon::Warning, "An error occured while saving the measurement.\n",
                     "Please try to save again in a different directory."
                         + (save.failure().empty() ? std::string() : "\n" + save.failure())
                         + previousUnchangedLine(projectFile),
                     "OK");
    } else {
        hasSavedState = true;
        updateSavedState();
        if (shell != nullptr)
            shell->setMainWindowTitle(shell->getApplicationName() + "  -  " + name);
    }
    return failed ? SaveOutcome::failed : SaveOutcome::saved;
}

// ---- Open ---------------------------------------------------------------------------

bool QLYDelegate::openMeasurement()
{
    if (!askSaveChanges())
        return false;
    const std::string path = ui.chooseFileToOpen("Please select measurement data...",
                                                 preferences.getLastDataFileDirectory().toStdString(), "*.zorc");
    if (path.empty())
        return false;
    const juce::String chosen = juce::String::fromUTF8(path.c_str());
    preferences.setLastDataFileDirectory(juce::File(chosen).getParentDirectory().getFullPathName());
    return loadMeasurement(chosen);
}

bool QLYDelegate::loadMeasurement(const juce::String& path)
{
    EngineState& s = engineState();
    qly_project& p = s.project;

    // 1.
    if (noisePlaying)
        stopNoise();

    // 3. Everything a refusal puts back.
    struct Backup
    {
        qly_project project;
        qly_mixer defaultMixer;
        zor_control control;
        zor_setup setup;
        zor_inputs inputs;
        zor_presets presets;
        zor_calibration calibration;
        int connectionState;
        int spkAzimuth[QLY_PROJECT_SPKS];
        int spkElevation[QLY_PROJECT_SPKS];
    };
    auto backup = std::make_unique<Backup>();
    backup->project = p;
    backup->defaultMixer = s.defaultMixer;
    backup->control = s.deviceControl;
    backup->setup = s.deviceSetup;
    backup->inputs = s.deviceInputs;
    backup->presets = s.devicePresets;
    backup->calibration = s.deviceCalibration;
    backup->connectionState = s.connectionState;
    std::memcpy(backup->spkAzimuth, s.spkAzimuth, sizeof s.spkAzimuth);
    std::memcpy(backup->spkElevation, s.spkElevation, sizeof s.spkElevation);
    const juce::String oldPath = projectPath;
    const bool oldHasSavedState = hasSavedState;

    // 2.
    const juce::File projectFile(path);
    const juce::File excitationFile = engine_files::excitationWavOf(projectFile);
    const juce::File measurementFile = engine_files::measurementWavOf(projectFile);
    projectPath = path;
    hasSavedState = false;
    if (shell != nullptr)
        shell->setMainWindowTitle(shell->getApplicationName() + "  -  " + projectFile.getFileNameWithoutExtension());

    // The three files are read under the folder's lock, so that a save by
    // another program cannot change them half-way; it is let go before any
    // box shows, and the warnings met meanwhile wait until then.
    save_journal::FolderLock lock(projectFile.getParentDirectory());
    std::vector<std::pair<std::string, std::string>> warnings;  // title, message
    const auto releaseLock = [&] {
        lock.release();
        for (const auto& [title, message] : warnings)
            ui.alert(zor::ui::Icon::Warning, title, message, "OK");
        warnings.clear();
    };

    const auto refuse = [&](const std::string& message) {
        releaseLock();
        ui.alert(zor::ui::Icon::Warning, "ERROR!", message, "OK");
        p = backup->project;
        s.defaultMixer = backup->defaultMixer;
        s.deviceControl = backup->control;
        s.deviceSetup = backup->setup;
        s.deviceInputs = backup->inputs;
        s.devicePresets = backup->presets;
        s.deviceCalibration = backup->calibration;
        s.connectionState = backup->connectionState;
        std::memcpy(s.spkAzimuth, backup->spkAzimuth, sizeof s.spkAzimuth);
        std::memcpy(s.spkElevation, backup->spkElevation, sizeof s.spkElevation);
        projectPath = oldPath;
        hasSavedState = oldHasSavedState;
        if (shell != nullptr) {
            if (oldPath.isEmpty())
                shell->updateTitle(s.device != nullptr);
            else
                shell->setMainWindowTitle(shell->getApplicationName() + "  -  "
                                          + juce::File(oldPath).getFileNameWithoutExtension());
        }
        return false;
    };

    // A save of this project that stopped half-way is completed or undone,
    // so that the three files read below belong together, and the leftovers
    // of saves to names that never came into being go. While another
    // program holds the folder's lock, the files are left alone. A journal
    // that cannot be used stays as it is, and the files open as they stand.
    if (lock.busy())
        return refuse(folderBusyText(projectFile));
    if (!lock.failure().empty())
        return refuse(unsettledText({lock.failure()}, true));
    const save_journal::Recovered recovered = save_journal::recover(projectFile, engine_files::companionsOf);
    std::vector<save_journal::UnusedJournal> unusedOthers =
        save_journal::recoverAbandoned(projectFile, engine_files::companionsOf);
    if (!recovered.unrestored.empty())
        return refuse("The files of an interrupted save could not all be put back:\n"
                      + unrestoredText(recovered.unrestored));
    if (recovered.unreadable)
        return refuse(unreadableJournalText(recovered, true));
    bool allReadOnly = false;
    const std::vector<std::string> failures = unsettledFailures(recovered, unusedOthers, &allReadOnly);
    if (!failures.empty())
        return refuse(allReadOnly ? readOnlyText(failures) : unsettledText(failures, true));
    if (recovered.unused != juce::File())
        warnings.emplace_back("Warning", unusedJournalText(recovered, true));
    if (!unusedOthers.empty())
        warnings.emplace_back("Warning", unusedOtherJournalsText(unusedOthers));

    // 4. The project file is read whole, once, into one dictionary that
    // every reader below reads: a read that fails refuses the open rather
    // than passing for the end of the file, and no reader opens it again.
    const engine_files::FileSnapshot snapshot(projectFile);
    // (A file that is not there needs no more words than the general text.)
    if (!snapshot.ok())
        return refuse(cannotOpenText(snapshot.error() == ENOENT ? std::string() : snapshot.failure()));
    dictionary* const file = snapshot.dict();
    if (read_project_main_dict(&p, file) != 0 || read_mixer_sections_dict(&p, file) != 0)
        return refuse(cannotOpenText({}));

    // 5. The loudspeaker set of the speaker setup, then the file's own values.
    applySpeakerSetup(p);
    const bool reread = read_project_main_dict(&p, file) == 0;
    relinkEqCells(0);

    // 6.
    if (p.mixer.sub_overhead_dB > 100.0f)
        p.mixer.sub_overhead_dB = p.measurement.sub_overhead_dB;

    // 7.
    bool anyGroup = false;
    for (int g = 0; g < QLY_PROJECT_GROUPS; ++g)
        anyGroup = anyGroup || p.main.spk_group_on[g] != 0;
    if (!anyGroup) {
        p.main.spk_group_on[0] = 1;
        qly_set_name(p.main.spk_group_name[0], "FL, FR");
        p.main.spk_group[0] = 3;
        p.main.spk_group_on[1] = 1;
        qly_set_name(p.main.spk_group_name[1], "All");
        p.main.spk_group[1] = ~uint64_t {0};
        p.main.mic_group_on[0] = 1;
        qly_set_name(p.main.mic_group_name[0], "1");
        p.main.mic_group[0] = 1;
        p.main.mic_group_on[1] = 1;
        qly_set_name(p.main.mic_group_name[1], "3");
        p.main.mic_group[1] = 7;
        p.main.mic_group_on[2] = 1;
        qly_set_name(p.main.mic_group_name[2], "All");
        p.main.mic_group[2] = ~uint64_t {0};
    }

    // 8. The model in use must have the outputs.
    const int inUse = backup->project.software_type;
    const int nspk = p.measurement.nchan_spk;
    if ((inUse == 2000 && nspk > 2) || (inUse == 4000 && nspk > 4) || (inUse == 8000 && nspk > 8) || !reread)
        return refuse("Measurement data is from an Zor with more channels.");

    // 9.
    zor_normalize_speaker_setup(&p.speaker_setup, &p.speaker_setup, getModelCode());

    // 10. The settings sections, unless the records came from the device.
    if (s.connectionState != 1) {
        auto control = std::make_unique<zor_control>();
        auto setup = std::make_unique<zor_setup>();
        auto inputs = std::make_unique<zor_inputs>();
        auto presets = std::make_unique<zor_presets>();
        const int model = getModelCode();
        if (zor_load_control_dict(control.get(), file) == 0 && zor_load_setup_dict(setup.get(), file, model) == 0
            && zor_load_inputs_dict(inputs.get(), file, model) == 0 && zor_load_presets_dict(presets.get(), file) == 0) {
            s.deviceControl = *control;
            s.deviceSetup = *setup;
            s.deviceInputs = *inputs;
            s.devicePresets = *presets;
            s.connectionState = 2;
        }
    }

    // 11.
    p.measurement.fc_spk = -1;
    for (int k = 0; k < std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS); ++k)
        if (std::strcmp(p.measurement.names_spk[k], "FC") == 0)
            p.measurement.fc_spk = k;

    // 12. Subwoofers and copied outputs are large loudspeakers.
    for (int k = 0; k < std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS); ++k) {
        const uint64_t bit = uint64_t {1} << k;
        bool copied = false;
        bool source = false;
        for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g) {
            copied = copied || (p.measurement.ch_cp[g] & bit) != 0;
            source = source || p.measurement.ch_cp_src[g] == k;
        }
        if (p.software_type == 2000 || (p.measurement.subs & bit) != 0 || (copied && !source))
            p.mixer.spk_size[k] = 0;
    }

    // 13.
    if (p.noise.mode == 2)
        p.noise.mode = 0;

    // 14.
    if (s.measurementBuffer.empty()) {
        p.measurement.mic_each_position = 0;
        p.measurement.spk_each_position = 1;
    }

    // 15.
    if (s.device != nullptr) {
        if (p.measurement.sub_overhead_dB > 96.0f)
            p.measurement.sub_overhead_dB = s.deviceCalibration.sub_overhead_dB;
        if (p.mixer.sub_overhead_dB > 96.0f)
            p.mixer.sub_overhead_dB = p.measurement.sub_overhead_dB;
    }

    // 16. The presets start as the working mixer.
    for (qly_mixer& preset : p.presets)
        preset = p.mixer;
    const int presetsRead = std::clamp(read_preset_sections_dict(&p, file), 0, QLY_PROJECT_PRESETS);
    if (presetsRead < QLY_PROJECT_PRESETS) {
        p.main.preset = -1;
        for (int k = presetsRead; k < QLY_PROJECT_PRESETS; ++k) {
            p.presets[k] = p.mixer;
            p.main.preset_on[k] = 0;
        }
        if (presetsRead > 0)
            warnings.emplace_back("Warning!", "Less presets were in the file, reset additional presets.");
        else
            warnings.emplace_back("Warning!", "Could not open presets and reset presets.");
    }

    // 17.
    for (int k = 1; k <= QLY_PROJECT_PRESETS; ++k)
        relinkEqCells(k);

    // 18.
    fromFileLayout(p);

    // 19. The subwoofer output moves to the connector of the model in use.
    {
        zor_speaker_setup& setup = p.speaker_setup;
        const bool hadSub = setup.sub_map != 0;
        setup.sub_map &= ~subConnectorOf(p.software_type);
        if (hadSub)
            setup.sub_map |= subConnectorOf(modelClass);
        zor_normalize_speaker_setup(&setup, &setup, s.modelCode);
    }

    // 21. (Before anything reaches the device, so that the WAV check below
    // sees the loudspeakers the open ends with.)
    if (modelClass != p.software_type)
        applySpeakerSetup(p);

    // The measurement, checked and read in full before the device is touched.
    auto wavs = std::make_unique<WavMeasurement>();
    const WavCheck wavCheck =
        readMeasurementWavs(excitationFile, measurementFile, p.measurement.nchan_mic, p.measurement.nchan_spk,
                            p.measurement.sweep_pad_s, *wavs);
    if (wavCheck.result == WavCheck::Refused)
        return refuse(cannotOpenText(wavCheck.lines));
    releaseLock();

    // 20.
    if (s.device != nullptr && zor_write_speaker_setup(s.device, &p.speaker_setup) != ZOR_OK)
        return refuse("Could not set Zor to loudspeaker format of measurement data.");

    // 22.
    sendToZor(true);

    // 23.
    if (wavCheck.result == WavCheck::Read) {
        p.measurement.sfreq_Hz = wavs->sampleRate;
        s.excitationBuffer = std::move(wavs->excitation);
        updateExcitationFilters();
        s.measurementBuffer = std::move(wavs->responses);
        ++s.measurementGeneration;
        const int frames = static_cast<int>(s.excitationBuffer.size());
        p.measurement.sweep_len_s = static_cast<float>(frames) / p.measurement.sfreq_Hz - p.measurement.sweep_pad_s;
        initLibrary(s.excitationBuffer.data(), frames, false);
        measurementWavWritten = true;
        keptRecordingsOf = juce::File();
    } else {
        // Recordings that are there stay until a save writes a measurement
        // over them, and every open tells of them.
        if (wavCheck.bothMissing && p.measurement.measurement_wav == 1) {
            const juce::String message = "The measurement data (" + excitationFile.getFullPathName() + " and "
                + measurementFile.getFullPathName() + " files) are missing!";
            ui.alert(zor::ui::Icon::Warning, "Warning", message.toStdString(), "OK");
        } else if (!wavCheck.bothMissing) {
            ui.alert(zor::ui::Icon::Warning, "Warning", unusableRecordingsText(wavCheck.lines), "OK");
        }
        updateExcitationFilters();
        initLibrary(nullptr, 0, true);
        measurementWavWritten = false;
        keptRecordingsOf = wavCheck.anyThere ? projectFile : juce::File();
    }

    // 24. (The file's band selection stays on a band of the selected loudspeaker.)
    const int fileSpkSelect = p.main.spk_select;
    normalizeSelections();
    if (p.main.spk_select != fileSpkSelect)
        p.main.eq_select = -1;
    normalizeEqSelection();
    updateRoomClarityLevels();

    // 25.
    projectImage = p;
    for (bool& dirty : viewDirty)
        dirty = true;
    hasSavedState = true;
    updateSavedState();

    // 26.
    if (modelClass != p.software_type) {
        p.software_type = modelClass;
        projectImage.software_type = modelClass;
        hasSavedState = false;
        ui.alert(zor::ui::Icon::Warning, "Opened file originates from a different Zor model.\n",
                 "Save under a new name and carefully check the data.", "OK");
    }

    // 27.
    if (p.main.lock != 0)
        beforeActive = true;

    // 28.
    notifyListeners(measurementDataChanged);
    notifyListeners(processingChanged);
    notifyListeners(parametersChanged);
    return true;
}
