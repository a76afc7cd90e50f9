// The preferences file: first-start answers, writing at once, folders that
// disappear, and the fallback set that never reaches the file.
#include "shell_fixture.h"

using shell_test::ShellTest;

TEST_F(ShellTest, PreferencesFirstStartAnswersFromTheFallbacks)
{
    // Nothing has been set yet, so every getter answers from its fallback. Window geometry reads
    // -1, which placement treats as "not stored".
    QLYPreferences prefs(options);
    const juce::String home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    EXPECT_EQ(prefs.getLastSendPort(), "8001");
    EXPECT_EQ(prefs.getLastReceivePort(), "9001");
    EXPECT_EQ(prefs.getLastSendPort2(), "8002");
    EXPECT_EQ(prefs.getLastReceivePort2(), "9002");
    EXPECT_EQ(prefs.getLastWindowWidth(), -1);
    EXPECT_EQ(prefs.getLastWindowHeight(), -1);
    EXPECT_EQ(prefs.getLastWindowX(), -1);
    EXPECT_EQ(prefs.getLastWindowY(), -1);
    EXPECT_EQ(prefs.getSoundInputKey(), "");
    EXPECT_EQ(prefs.getSoundOutputHpKey(), "");
    // Every folder getter falls back to the user's home directory.
    EXPECT_EQ(prefs.getLastDataFileDirectory(), home);
    EXPECT_EQ(prefs.getLastAudioFileDirectory(), home);
    EXPECT_EQ(prefs.getLastAuralizationFileDirectory(), home);
    EXPECT_EQ(prefs.getLastDEMODirectory(), home);
    EXPECT_EQ(prefs.getLastYLMODirectory(), home);
    // A private-network address for both endpoints.
    EXPECT_TRUE(prefs.getLastIPAddress().startsWith("192.168."));
    EXPECT_TRUE(prefs.getLastIPAddress2().startsWith("192.168."));
    // The file's extension is .bin.
    EXPECT_EQ(prefs.getFile().getFileExtension(), ".bin");
}

TEST_F(ShellTest, PreferencesSetterIsOnDiskAtOnceAndFallbacksAreNeverWritten)
{
    const juce::File data = folder.getChildFile("data");
    ASSERT_TRUE(data.createDirectory());
    QLYPreferences prefs(options);
    prefs.setLastDataFileDirectory(data.getFullPathName());
    // Only these two values are set. Neither is read back through prefs before the second reader
    // opens.
    prefs.setLastWindowX(17);

    // Another reader of the same file while the first is still open.
    QLYPreferences reader(options);
    EXPECT_EQ(reader.getLastDataFileDirectory(), data.getFullPathName());
    EXPECT_EQ(reader.getLastWindowX(), 17);
    const juce::StringArray stored = reader.getAllProperties().getAllKeys();
    // Exactly the two set keys are stored. Getters that answered from fallbacks added nothing to
    // the file.
    EXPECT_EQ(stored.size(), 2) << stored.joinIntoString(",");
    EXPECT_FALSE(stored.contains("lastSendPort"));
    EXPECT_FALSE(stored.contains("lastWindowWidth"));
    // Compressed binary: the folder's path is not readable in the file.
    EXPECT_FALSE(prefs.getFile().loadFileAsString().contains("data"));
}

TEST_F(ShellTest, PreferencesDeletedOrEmptyFolderGivesHome)
{
    const juce::String home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    const juce::File audio = folder.getChildFile("audio");
    ASSERT_TRUE(audio.createDirectory());
    {
        QLYPreferences prefs(options);
        prefs.setLastAudioFileDirectory(audio.getFullPathName());
        // An empty folder path is stored for the YLMO directory.
        prefs.setLastYLMODirectory("");
        EXPECT_EQ(prefs.getLastAudioFileDirectory(), audio.getFullPathName());
    }
    // The folder is deleted after the first object has gone out of scope, so the stored path now
    // points nowhere.
    ASSERT_TRUE(audio.deleteRecursively());
    QLYPreferences next(options);
    // A stored folder that no longer exists gives home, the same answer as the empty path.
    EXPECT_EQ(next.getLastAudioFileDirectory(), home);
    EXPECT_EQ(next.getLastYLMODirectory(), home);
}
