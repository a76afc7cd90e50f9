// A project's recordings that an open could not use stay for the user, and
// an open that cannot read its files says which and why: the project file is
// read once, into one dictionary for every reader of its sections.
#include "project_fixture.h"

#include "calibration/projectfile/qly_project_file.h"
#include "device/zor_file.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Opens through the C library's streams that fail: those of `path` (all of
// them), and those of the copies in memory ("/proc/self/fd/...") after the
// first `copiesLeft`; and memfd_create when memfdError is set.
struct Faults
{
    static inline bool armed = false;
    static inline std::string path;
    static inline int pathError = 0;
    static inline int copiesLeft = -1;  // -1: copies open
    static inline int copyError = 0;
    static inline int memfdError = 0;

    static void disarm()
    {
        armed = false;
        path.clear();
        pathError = copyError = memfdError = 0;
        copiesLeft = -1;
    }

    // The error the open of path fails with, 0 when it goes through.
    static int errorFor(const char* name)
    {
        if (!armed || name == nullptr)
            return 0;
        if (!path.empty() && path == name)
            return pathError;
        if (copiesLeft >= 0 && std::strncmp(name, "/proc/self/fd/", 14) == 0) {
            if (copiesLeft == 0)
                return copyError;
            --copiesLeft;
        }
        return 0;
    }
};

template <typename F>
F realCall(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

#define ZOR_FAILING_FOPEN(name)                                                        \
    extern "C" FILE* name(const char* path, const char* mode)                          \
    {                                                                                  \
        static const auto real = realCall<FILE* (*)(const char*, const char*)>(#name); \
        if (const int error = Faults::errorFor(path)) {                                \
            errno = error;                                                             \
            return nullptr;                                                            \
        }                                                                              \
        return real(path, mode);                                                       \
    }
ZOR_FAILING_FOPEN(fopen)
ZOR_FAILING_FOPEN(fopen64)

extern "C" int memfd_create(const char* name, unsigned int flags) __THROW
{
    static const auto real = realCall<int (*)(const char*, unsigned int)>("memfd_create");
    if (Faults::armed && Faults::memfdError != 0) {
        errno = Faults::memfdError;
        return -1;
    }
    return real(name, flags);
}

namespace {

using namespace project_test;

const char* const kCannotOpen = "Could not open measurement project.";
const char* const kUnusable = "The measurement data of this project could not be used:";
const char* const kLeftUnused = "is left unused, as the other file cannot be used";

// The value of "key = value" in the project file's text, "" when absent.
std::string valueIn(const juce::File& f, const std::string& key)
{
    juce::StringArray lines;
    f.readLines(lines);
    for (const auto& line : lines)
        if (line.upToFirstOccurrenceOf("=", false, false).trim().equalsIgnoreCase(juce::String(key)))
            return line.fromFirstOccurrenceOf("=", false, false).trim().toStdString();
    return {};
}

// A message that names each file with what became of it, on the line after.
zor::ui::Match naming(const std::string& start, const std::vector<std::pair<juce::File, std::string>>& files)
{
    std::string description = start;
    std::vector<std::string> parts;
    for (const auto& [file, why] : files) {
        parts.push_back(file.getFullPathName().toStdString() + "\n    " + why);
        description += " | " + parts.back();
    }
    return zor::ui::Match::where(
        [start, parts](const std::string& text) {
            if (text.rfind(start, 0) != 0)
                return false;
            for (const std::string& part : parts)
                if (text.find(part) == std::string::npos)
                    return false;
            return true;
        },
        description);
}

class ProjectRecordings : public ProjectFiles
{
protected:
    void TearDown() override
    {
        Faults::disarm();
        ProjectFiles::TearDown();
    }

    std::map<std::string, std::string> recordings() const
    {
        std::map<std::string, std::string> files = contentsOf(dir);
        for (auto it = files.begin(); it != files.end();)
            it = it->first.size() > 4 && it->first.compare(it->first.size() - 4, 4, ".wav") == 0 ? std::next(it)
                                                                                                 : files.erase(it);
        return files;
    }

    // A project with a measurement, saved as room.zorc.
    void saveRoom()
    {
        for (const std::string& name : filesIn(dir))
            ASSERT_TRUE(file(name.c_str()).deleteFile());
        ASSERT_NO_FATAL_FAILURE(measure());
        ASSERT_TRUE(saveAs(file("room.zorc")));
        ASSERT_EQ(valueIn(file("room.zorc"), "measurement_wav"), "1");
    }
};

void replaceRiffTag(const juce::File& f)
{
    juce::MemoryBlock bytes = bytesOf(f);
    ASSERT_GT(bytes.getSize(), 4u);
    ASSERT_EQ(std::memcmp(bytes.getData(), "RIFF", 4), 0);
    static_cast<char*>(bytes.getData())[3] = 'X';
    ASSERT_TRUE(f.replaceWithData(bytes.getData(), bytes.getSize()));
}

TEST_F(ProjectRecordings, RecordingsTheOpenCouldNotUseStayUntilAMeasurementIsSavedOverThem)
{
    start();
    const juce::File excitation = file("room_excitation.wav");
    const juce::File measurement = file("room_measurement.wav");
    const struct
    {
        const char* what;
        std::function<void()> harm;
        std::string excitationWhy, measurementWhy;
    } cases[] = {
        {"the measurement file's RIFF tag made RIFX", [&] { replaceRiffTag(measurement); }, kLeftUnused,
         "is not a WAV file this program reads"},
        {"the excitation deleted by hand", [&] { ASSERT_TRUE(excitation.deleteFile()); }, "is missing", kLeftUnused},
        {"the excitation damaged, the measurement deleted",
         [&] {
             replaceRiffTag(excitation);
             ASSERT_TRUE(measurement.deleteFile());
         },
         "is not a WAV file this program reads", "is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(saveRoom());
        ASSERT_NO_FATAL_FAILURE(c.harm());
        const std::map<std::string, std::string> kept = recordings();
        const auto warning = naming(kUnusable, {{excitation, c.excitationWhy}, {measurement, c.measurementWhy}});

        // Opened without measurement data, with a warning naming each file.
        ui.expectBox("Warning", warning).press("OK");
        ASSERT_TRUE(open(file("room.zorc")));
        EXPECT_TRUE(engineState().measurementBuffer.empty());
        ui.expectAllAnswered();

        // A plain save leaves them byte for byte, and says they are there.
        project().mixer.gain_trim[0] = -4.0f;
        EXPECT_TRUE(engine->saveMeasurement());
        ui.expectAllAnswered();
        EXPECT_TRUE(recordings() == kept) << "the recordings changed";
        EXPECT_EQ(valueIn(file("room.zorc"), "measurement_wav"), "1");

        // The next open tells of them again.
        ui.expectBox("Warning", warning).press("OK");
        ASSERT_TRUE(open(file("room.zorc")));
        EXPECT_EQ(project().mixer.gain_trim[0], -4.0f);
        ui.expectAllAnswered();

        // A new measurement saved goes over them, and opens.
        ASSERT_NO_FATAL_FAILURE(measure(0.25f));
        EXPECT_TRUE(engine->saveMeasurement());
        EXPECT_EQ(filesIn(dir), (std::vector<std::string> {"room.zorc", "room_excitation.wav", "room_measurement.wav"}));
        ASSERT_TRUE(open(file("room.zorc")));
        EXPECT_FALSE(engineState().measurementBuffer.empty());
        ui.expectAllAnswered();
    }
}

TEST_F(ProjectRecordings, ADiscardedMeasurementAndStaleRecordingsAtANewNameStillGo)
{
    start();

    // The recordings of a measurement discarded in the program go.
    ASSERT_NO_FATAL_FAILURE(saveRoom());
    ASSERT_TRUE(open(file("room.zorc")));
    ASSERT_FALSE(engineState().measurementBuffer.empty());
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
    EXPECT_TRUE(engine->saveMeasurement());
    EXPECT_EQ(filesIn(dir), (std::vector<std::string> {"room.zorc"}));
    EXPECT_EQ(valueIn(file("room.zorc"), "measurement_wav"), "0");

    // Saved under a new name, the project takes none of the recordings
    // there; those it kept under its own name stay.
    ASSERT_NO_FATAL_FAILURE(saveRoom());
    ASSERT_TRUE(file("room_excitation.wav").deleteFile());
    ASSERT_TRUE(file("room_measurement.wav").copyFileTo(file("hall_excitation.wav")));
    ASSERT_TRUE(file("room_measurement.wav").copyFileTo(file("hall_measurement.wav")));
    const std::map<std::string, std::string> kept = contentsOf(dir);
    ui.expectBox("Warning", zor::ui::Match::contains(kUnusable)).press("OK");
    ASSERT_TRUE(open(file("room.zorc")));
    ASSERT_TRUE(saveAs(file("hall.zorc")));
    EXPECT_EQ(filesIn(dir), (std::vector<std::string> {"hall.zorc", "room.zorc", "room_measurement.wav"}));
    EXPECT_TRUE(contentsOf(dir).at("room_measurement.wav") == kept.at("room_measurement.wav"));
    EXPECT_EQ(valueIn(file("hall.zorc"), "measurement_wav"), "0");
}

// An open whose files cannot be read is refused, naming the file and the
// error, and the project in the program stays as it was.
TEST_F(ProjectRecordings, FilesThatCannotBeReadRefuseTheOpenNamingTheFileAndTheError)
{
    start();
    ASSERT_NO_FATAL_FAILURE(saveRoom());
    const struct
    {
        const char* what;
        const char* path;   // whose opens fail, "" none
        int error;
        int memfdError;
        const char* failed;  // the file named
        std::string why;
    } cases[] = {
        {"the project file, EIO", "room.zorc", EIO, 0, "room.zorc", "could not be read: "},
        {"the project file, EACCES", "room.zorc", EACCES, 0, "room.zorc", "could not be read: "},
        {"no copy in memory, ENOSYS", "", 0, ENOSYS, "room.zorc", "could not be copied into memory to be read: "},
        {"no copy in memory, EMFILE", "", 0, EMFILE, "room.zorc", "could not be copied into memory to be read: "},
        {"the excitation, EIO", "room_excitation.wav", EIO, 0, "room_excitation.wav", "could not be read: "},
        {"the measurement, EACCES", "room_measurement.wav", EACCES, 0, "room_measurement.wav", "could not be read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        project().mixer.gain_trim[0] = -7.0f;
        engine->projectPath = file("other.zorc").getFullPathName();
        const auto before = copyOfProject();
        const size_t measurementBefore = engineState().measurementBuffer.size();

        const int error = c.error != 0 ? c.error : c.memfdError;
        const auto refusal = naming(std::string(kCannotOpen) + "\n", {{file(c.failed), c.why + std::strerror(error)}});
        ui.expectBox("ERROR!", refusal).press("OK");
        Faults::path = *c.path != '\0' ? file(c.path).getFullPathName().toStdString() : std::string();
        Faults::pathError = c.error;
        Faults::memfdError = c.memfdError;
        Faults::armed = true;
        const bool opened = engine->loadMeasurement(file("room.zorc").getFullPathName());
        Faults::disarm();
        EXPECT_FALSE(opened);
        ui.expectAllAnswered();
        const std::string shown = ui.prompts().back().message;
        EXPECT_NE(shown.find("The project in the program is unchanged."), std::string::npos) << shown;
        EXPECT_EQ(std::memcmp(&project(), before.get(), sizeof(qly_project)), 0);
        EXPECT_EQ(engineState().measurementBuffer.size(), measurementBefore);
        EXPECT_EQ(engine->projectPath, file("other.zorc").getFullPathName());
    }
}

// However many opens go through after the project file's copy is made, the
// open reads every section: no presets reset, no device records skipped.
TEST_F(ProjectRecordings, OpensThatFailAfterTheCopyOfTheProjectFileChangeNothingItReads)
{
    start();
    EngineState& s = engineState();
    s.connectionState = 2;
    zor_control_defaults(&s.deviceControl);
    s.deviceControl.volume_dB = -23.0f;
    zor_setup_defaults(&s.deviceSetup, s.modelCode);
    zor_inputs_defaults(&s.deviceInputs, s.modelCode);
    zor_presets_defaults(&s.devicePresets);
    for (int k = 0; k < QLY_PROJECT_PRESETS; ++k)
        project().presets[k].gain_trim[0] = -1.0f - static_cast<float>(k);
    ASSERT_NO_FATAL_FAILURE(saveRoom());

    // What a plain open gives, from records no project has.
    const auto scramble = [&] {
        std::memset(static_cast<void*>(&s.project.presets), 0x41, sizeof s.project.presets);
        std::memset(static_cast<void*>(&s.deviceControl), 0x41, sizeof s.deviceControl);
        std::memset(static_cast<void*>(&s.deviceSetup), 0x41, sizeof s.deviceSetup);
        std::memset(static_cast<void*>(&s.deviceInputs), 0x41, sizeof s.deviceInputs);
        std::memset(static_cast<void*>(&s.devicePresets), 0x41, sizeof s.devicePresets);
        s.connectionState = 2;
    };
    scramble();
    ASSERT_TRUE(open(file("room.zorc")));
    ui.expectAllAnswered();
    const auto reference = copyOfProject();
    const zor_control control = s.deviceControl;
    const zor_setup setup = s.deviceSetup;
    const zor_inputs inputs = s.deviceInputs;
    const zor_presets presets = s.devicePresets;
    ASSERT_EQ(control.volume_dB, -23.0f);

    // The copies of the project file that open before the failures start.
    for (const int copies : {1, 2, 3, 4, 5, 7, 9, 11}) {
        SCOPED_TRACE("copies opened: " + std::to_string(copies));
        scramble();
        Faults::copiesLeft = copies;
        Faults::copyError = EMFILE;
        Faults::armed = true;
        ui.expectTask("Processing Data...");
        const bool opened = engine->loadMeasurement(file("room.zorc").getFullPathName());
        Faults::disarm();
        EXPECT_TRUE(opened);
        ui.expectAllAnswered();
        EXPECT_EQ(std::memcmp(&project(), reference.get(), sizeof(qly_project)), 0);
        EXPECT_EQ(std::memcmp(&s.deviceControl, &control, sizeof control), 0);
        EXPECT_EQ(std::memcmp(&s.deviceSetup, &setup, sizeof setup), 0);
        EXPECT_EQ(std::memcmp(&s.deviceInputs, &inputs, sizeof inputs), 0);
        EXPECT_EQ(std::memcmp(&s.devicePresets, &presets, sizeof presets), 0);
        EXPECT_EQ(s.connectionState, 2);
    }

    // With none, the open is refused and names the error.
    Faults::copiesLeft = 0;
    Faults::copyError = EMFILE;
    Faults::armed = true;
    ui.expectBox("ERROR!", naming(std::string(kCannotOpen) + "\n",
                                  {{file("room.zorc"), "could not be read from its copy in memory: "
                                                           + std::string(std::strerror(EMFILE))}}))
        .press("OK");
    EXPECT_FALSE(engine->loadMeasurement(file("room.zorc").getFullPathName()));
    Faults::disarm();
    ui.expectAllAnswered();
}

}  // namespace
