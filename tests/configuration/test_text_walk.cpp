// Every text of Zor Configuration fits its control and reads against what is
// drawn behind it: the four pages filled from the simulated unit (4- and
// 16-output models, inputs named with the longest names the unit keeps), the
// settings dialog, the loudspeaker set-up dialogs and the framework's file
// chooser, each at its own size, in the program's look and face. The pictures
// of the walk are kept under the build's test output folder (text-walk/).
#include "page_fixture.h"
#include "text_walk.h"

#include "ZorOpenSettingsDialog.h"
#include "widgets/ProgramLook.h"
#include "widgets/ZorLoudspeakerSetupDialogFull.h"
#include "widgets/ZorLoudspeakerSetupDialogList.h"

#include <cstring>

namespace {

void expectClean(const textwalk::Report& report)
{
    EXPECT_TRUE(textwalk::summarise(report));
    for (const auto& s : report.tooLong)
        ADD_FAILURE() << "does not fit: " << s;
    for (const auto& s : report.illegible)
        ADD_FAILURE() << "illegible: " << s;
    for (const auto& s : report.negativeZeros)
        ADD_FAILURE() << "shows a negative zero: " << s;
}

class ConfigurationTextWalk : public PageTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConfigurationTextWalk, EveryPage)
{
    open(GetParam());
    EXPECT_EQ(juce::Font().getTypefacePtr()->getName(), KESTROVANLookAndFeel::typefaceName);
    char model[16];
    std::snprintf(model, sizeof model, "%x", GetParam());
    textwalk::Walker walker("configuration", juce::Colour(0xff222222));
    walker.walk(*main, "pages_" + juce::String(model));

    // The inputs under long names of the 14 characters a name holds.
    const char* longNames[] = { "MEDIA SERVER 2", "BLU-RAY PLAYER", "GAME CONSOLE 2", "WOHNZIMMER TV1" };
    auto& inputs = main->inputs->inputs;
    for (int i = 0; i < inputs.num_inputs; ++i)
    {
        auto& name = inputs.input[i].name;
        std::memset(name, 0, sizeof name);
        std::strncpy(name, longNames[i % 4], sizeof name - 1);
    }
    main->setCurrentTabIndex(1);
    main->inputs->table.updateContent();
    main->inputs->table.repaint();
    zortest::pumpMessages(50);
    walker.walk(*main->inputs, "inputs_longest_names_" + juce::String(model));
    expectClean(walker.report);
    EXPECT_GT(walker.report.textsChecked, 100);
}

INSTANTIATE_TEST_SUITE_P(TwoModels, ConfigurationTextWalk, ::testing::Values(ZOR_MODEL_B, ZOR_MODEL_D));

class ConfigurationDialogWalk : public ::testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel(&look); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
    KESTROVANLookAndFeel look;
};

TEST_F(ConfigurationDialogWalk, TheProgramsFaceIsInstalled)
{
    EXPECT_TRUE(zorlook::typefaceInstalled(KESTROVANLookAndFeel::typefaceName))
        << "scripts/install-deps.sh installs the face the pages are measured for";
}

TEST_F(ConfigurationDialogWalk, EveryDialog)
{
    textwalk::Walker walker("configuration", look.findColour(juce::AlertWindow::backgroundColourId));
    ZorOpenSettingsDialog settings;
    walker.walk(settings, "dialog_open_settings");
    for (int model : { ZOR_MODEL_B, ZOR_MODEL_D })
    {
        zor_speaker_setup setup {};
        zor_normalize_speaker_setup(&setup, &setup, model);
        ZorLoudspeakerSetupDialogFull full(model, setup);
        walker.walk(full, "dialog_loudspeaker_setup_full_" + juce::String::toHexString(model));
        ZorLoudspeakerSetupDialogList list(model, setup);
        walker.walk(list, "dialog_loudspeaker_setup_list_" + juce::String::toHexString(model));
    }
    expectClean(walker.report);
}

TEST_F(ConfigurationDialogWalk, TheFileChooserWithALongFileName)
{
    const juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getNonexistentChildFile("zor-chooser", "", false);
    ASSERT_TRUE(dir.createDirectory());
    dir.getChildFile("Living room, seven loudspeakers and two subwoofers, evening.zor").replaceWithText("x");
    dir.getChildFile("Default.zor").replaceWithText("x");
    {
        textwalk::Walker walker("configuration", juce::Colour(0xff222222));
        textwalk::checkFileChooser(walker, look, dir, "*.zor", "Open Zor settings file...");
        expectClean(walker.report);
    }
    dir.deleteRecursively();
}

}  // namespace
