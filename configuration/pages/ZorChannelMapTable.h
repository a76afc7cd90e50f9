// The read-only table that lists, for each output connector of the model,
// the loudspeaker channel that the speaker setup sends to it. The Misc page
// writes the model, the row count and the speaker setup, then reloads it.
#pragma once

#include "device/zor_models.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZorDelegate;

class ZorChannelMapTable : public juce::Component, public juce::TableListBoxModel
{
public:
    explicit ZorChannelMapTable(ZorDelegate* controller);
    ~ZorChannelMapTable() override;

    /** Reloads the rows, repaints and lays the table out again. */
    void reload();

    /** The text of a cell (column 1 number, 2 connector, 3 channel; "UNUSED" shows empty). */
    juce::String getCellText(int row, int columnId) const;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                   bool rowIsSelected) override;
    void resized() override;

    int model = ZOR_MODEL_A;
    zor_speaker_setup speakerSetup {};
    int rowCount = 0;
    juce::TableListBox table;

private:
    [[maybe_unused]] ZorDelegate* controller;

    JUCE_DECLARE_NON_COPYABLE(ZorChannelMapTable)
};
