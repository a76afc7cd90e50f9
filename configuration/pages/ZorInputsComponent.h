// The "Inputs" page: the device's 16 input slots as the rows of one table.
// Each cell is a small component with one control; an edit changes the
// page's working copy of the inputs and sends that input at once.
#pragma once

#include "controller/ZorRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZorDelegate;

class ZorInputsComponent : public juce::Component, public juce::TableListBoxModel
{
public:
    enum Columns { numberColumn = 1, hideColumn, nameColumn, inputColumn, hdmiColumn, presetColumn, delayColumn,
                   gainColumn };

    ZorInputsComponent(ZorDelegate& controller, int unused);
    ~ZorInputsComponent() override;

    /** Shows the inputs with the preset choices when they differ from the shown ones; sends nothing. */
    void updateInputs(const zor_inputs& inputs, const zor_presets& presets);
    /** Hands input row of the working copy to the controller, then reloads the rows. */
    void sendInput(int row);

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell(int rowNumber, int columnId, bool isRowSelected,
                                             juce::Component* existingComponentToUpdate) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    /** Whether an input row can be edited: shown by the device and not hidden. */
    bool isRowEditable(int row) const;
    /** Whether a row stands for an input the device has. */
    bool isRowInUse(int row) const { return row >= 0 && row < inputs.num_inputs; }

    zor_inputs inputs {};
    zor_presets presets {};
    juce::TableListBox table;

private:
    ZorDelegate& controller;

    JUCE_DECLARE_NON_COPYABLE(ZorInputsComponent)
};
