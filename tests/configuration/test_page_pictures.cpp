// Pictures of the four pages, filled from the simulated unit, for two models.
#include "page_fixture.h"

// Fixture run once for each model given to it.
class PagePictures : public PageTest, public ::testing::WithParamInterface<int> {};

TEST_P(PagePictures, EveryPageIsFilledAndPictured)
{
    open(GetParam());
    const char* names[] = { "sound_settings", "inputs", "outputs", "misc" };
    char model[16];
    // Writes the model number in hexadecimal, so the two models' pictures get distinct names.
    std::snprintf(model, sizeof model, "%x", GetParam());
    for (int tab = 0; tab < 4; ++tab)
        snapshot(tab, juce::String("configuration_page_") + names[tab] + "_" + juce::String(model));
    // The row must hold one strip for each output channel.
    EXPECT_EQ(main->outputs->stripRow.getNumStrips(), controller->getNumOutputChannels());
    EXPECT_GT(main->inputs->table.getNumRows(), 0);
}

INSTANTIATE_TEST_SUITE_P(TwoModels, PagePictures, ::testing::Values(ZOR_MODEL_B, ZOR_MODEL_D));
