// The helpers of the project tests (project_fixture.h).
#include "project_fixture.h"

#include "calibration/engine/SaveTesting.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace project_test {

const char* const kSaveTitle = "Save measurement data as...";

int modelCodeOf(int modelClass)
{
    switch (modelClass) {
    case 2000: return ZOR_MODEL_A;
    case 4000: return ZOR_MODEL_B;
    case 8000: return ZOR_MODEL_C;
    default: return ZOR_MODEL_D;
    }
}

juce::MemoryBlock bytesOf(const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData(block);
    return block;
}

// The names of the files in a folder, sorted.
std::vector<std::string> filesIn(const juce::File& dir)
{
    // A first pass lists the non-hidden entries. A second pass adds dot-names, which
    // ignoreHiddenFiles skips. Sorting and then unique drops any name both passes found.
    std::vector<std::string> names;
    for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                            false, "*"))
        names.push_back(f.getFileName().toStdString());
    for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, false, ".*"))
        names.push_back(f.getFileName().toStdString());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::map<std::string, std::string> contentsOf(const juce::File& dir)
{
    std::map<std::string, std::string> files;
    for (const std::string& name : filesIn(dir)) {
        const juce::MemoryBlock bytes = bytesOf(dir.getChildFile(name));
        files[name] = std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
    }
    return files;
}

bool allIn(const std::map<std::string, std::string>& some, const std::map<std::string, std::string>& all)
{
    // An empty `some` gives true.
    return std::all_of(some.begin(), some.end(),
                       [&](const auto& f) { return all.count(f.first) != 0 && all.at(f.first) == f.second; });
}

void putContents(const juce::File& dir, const std::map<std::string, std::string>& files)
{
    // Deleting and recreating the folder means no file outside `files` remains. Any failed step
    // ends the helper through ASSERT.
    ASSERT_TRUE(dir.deleteRecursively());
    ASSERT_TRUE(dir.createDirectory());
    for (const auto& [name, bytes] : files)
        ASSERT_TRUE(dir.getChildFile(name).replaceWithData(bytes.data(), bytes.size()));
}

bool saveKilledAfterStep(QLYDelegate& engine, int stopAt)
{
    // Flushing before fork means buffered output is not written twice, once by each process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // These are statics so that the captureless hook lambda can reach them.
        static int steps = 0;
        static int stop = 0;
        stop = stopAt;
        // The child counts each file step and kills itself on the `stopAt`-th: with stopAt 3,
        // steps 1 and 2 pass and step 3 raises SIGKILL; with stopAt 0 or more steps than the save
        // takes, the save runs to its end.
        save_journal::stepHook = [] {
            if (++steps == stop)
                raise(SIGKILL);
        };
        engine.saveMeasurement();
        // _exit skips the exit handlers and test teardown the child inherited from the parent.
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "no child process";
        return false;
    }
    // A non-zero exit, or any other kind of ending, counts as a failure.
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace project_test
