// The built program, started as a user would start it (real time, no device
// attached): one instance per user's home folder. A second start with the same
// home folder ends at once; one with another home folder, as a parallel test
// run has, starts normally.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace {

juce::File program()
{
    return juce::File(ZOR_TEST_OUTPUT_DIR).getParentDirectory().getChildFile("configuration/ZorConfiguration");
}

std::unique_ptr<juce::ChildProcess> start(const juce::File& home)
{
    auto p = std::make_unique<juce::ChildProcess>();
    const juce::StringArray args { "/usr/bin/env", "HOME=" + home.getFullPathName(),
                                   "ASAN_OPTIONS=detect_leaks=0", program().getFullPathName() };
    if (!p->start(args, 0))
        return nullptr;
    return p;
}

// Waits until a program started with this home folder holds its instance lock.
bool lockTakenWithin(const juce::File& home, int ms)
{
    juce::InterProcessLock lock("ZorConfiguration_" + juce::String::toHexString(home.getFullPathName().hashCode64()));
    for (int waited = 0; waited < ms; waited += 100)
    {
        if (!lock.enter(0))
            return true;
        lock.exit();
        juce::Thread::sleep(100);
    }
    return false;
}

// Waits until the process has ended, at most ms milliseconds.
bool endsWithin(juce::ChildProcess& p, int ms)
{
    return p.waitForProcessToFinish(ms);
}

} // namespace

TEST(ConfigurationProgram, ASecondStartInTheSameHomeEndsAtOnceAndAnotherHomeIsNotStopped)
{
    if (!program().existsAsFile())
        GTEST_SKIP() << "the program is not built: " << program().getFullPathName();
    juce::TemporaryFile homeA, homeB;
    ASSERT_TRUE(homeA.getFile().createDirectory());
    ASSERT_TRUE(homeB.getFile().createDirectory());

    // The first instance waits in its "Can not connect to Zor" box.
    auto first = start(homeA.getFile());
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(lockTakenWithin(homeA.getFile(), 30000));
    EXPECT_FALSE(endsWithin(*first, 1000));

    auto second = start(homeA.getFile());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(endsWithin(*second, 20000));
    EXPECT_EQ(second->getExitCode(), 0u);

    auto other = start(homeB.getFile());
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(endsWithin(*other, 4000));

    other->kill();
    first->kill();
    homeA.getFile().deleteRecursively();
    homeB.getFile().deleteRecursively();
}
