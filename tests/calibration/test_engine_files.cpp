// The engine's writes through a temporary file beside the target (the report
// and the graph image): a write that fails at any step, or that finds every
// temporary name taken, leaves the target as it was and no temporary file; a
// write that is put in place flushes the target's folder after the rename.
#include "calibration/engine/EngineFiles.h"

#include "folder_flushes.h"
#include "planted_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes past a file size limit fail (EFBIG) while it is set; the signal such a
// write raises is ignored, as the error is what the writer has to see.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_ {};
    void (*previousHandler_)(int) = nullptr;
};

TEST(WriteThroughTemporary, AFailedWriteKeepsTheTargetAndLeavesNoTemporaryFile)
{
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("zor-engine-files-" + juce::String(static_cast<int>(::getpid())));
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    const juce::File target = folder.getChildFile("notes.txt");
    const std::string text(100, 'x');
    const auto writeText = [&text](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); };

    const struct {
        const char* name;
        bool writeFails;    // the caller's write reports a failure
        bool limited;       // the flush of what stdio buffered fails: the disk is "full" after 16 bytes
        bool namesTaken;    // every temporary name holds someone else's file
    } cases[] = {
        {"the caller's write fails", true, false, false},
        {"the flush fails", false, true, false},
        {"every temporary name is taken", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(target.replaceWithText("the old notes"));
        std::vector<std::string> before {"notes.txt"};
        if (c.namesTaken)
            for (int i = 1; i <= 100; ++i) {
                const juce::String name = ".notes.txt-saving" + (i > 1 ? juce::String(i) : juce::String()) + ".tmp";
                ASSERT_TRUE(folder.getChildFile(name).replaceWithText("someone else's"));
                before.push_back(name.toStdString());
            }
        std::sort(before.begin(), before.end());

        bool written = true;
        {
            std::unique_ptr<FileSizeLimit> limit = c.limited ? std::make_unique<FileSizeLimit>(16) : nullptr;
            written = engine_files::writeThroughTemporary(target, [&](std::FILE* f) {
                return writeText(f) && !c.writeFails;
            });
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(target.loadFileAsString(), "the old notes");
        EXPECT_EQ(planted::namesIn(folder.getFullPathName().toStdString()), before);
        if (c.namesTaken)
            EXPECT_EQ(folder.getChildFile(".notes.txt-saving100.tmp").loadFileAsString(), "someone else's");
        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory());
    }

    // Nothing in the way: the target holds the new text, and only it is left.
    ASSERT_TRUE(target.replaceWithText("the old notes"));
    EXPECT_TRUE(engine_files::writeThroughTemporary(target, writeText));
    EXPECT_EQ(target.loadFileAsString().toStdString(), text);
    EXPECT_EQ(planted::namesIn(folder.getFullPathName().toStdString()), (std::vector<std::string> {"notes.txt"}));
    folder.deleteRecursively();
}

// The new file is flushed, renamed over the target, and then the folder is
// flushed, so that the rename lasts a power cut. A folder flush that fails
// fails the write (the new file is then in place); a file system that cannot
// flush folders at all writes as usual.
TEST(WriteThroughTemporary, TheFolderIsFlushedAfterTheRenameAndAFailedFlushFailsTheWrite)
{
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("zor-engine-flushes-" + juce::String(static_cast<int>(::getpid())));
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    const juce::File target = folder.getChildFile("notes.txt");
    const std::string text = "the new notes";
    for (const folder_flushes::FlushCase& c : folder_flushes::kFlushCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(target.replaceWithText("the old notes"));
        bool written = false;
        {
            folder_flushes::FolderFlushes flushes(c.error);
            written = engine_files::writeThroughTemporary(target, [&text](std::FILE* f) {
                return std::fwrite(text.data(), 1, text.size(), f) == text.size();
            });
            EXPECT_EQ(flushes.steps, folder_flushes::stepsOfAWriteTo(target.getFullPathName().toStdString()));
        }
        EXPECT_EQ(written, c.succeeds);
        EXPECT_EQ(target.loadFileAsString().toStdString(), text);
        EXPECT_EQ(planted::namesIn(folder.getFullPathName().toStdString()), (std::vector<std::string> {"notes.txt"}));
    }
    folder.deleteRecursively();
}

}  // namespace
