/*
 * Supplies the rows of a TableListBox that shows, for each connector, its number, its connector
 * name and the channel that the speaker setup sends to it. The names come from zor_connector_name
 * and zor_output_channel_name. The table reads the owner-set model, speakerSetup and rowCount only
 * when reload or painting asks for them, so those fields must be set before reload.
 */
#include "ZorChannelMapTable.h"

ZorChannelMapTable::ZorChannelMapTable(ZorDelegate* c) : controller(c)
{
    table.setModel(this);
    table.setHeaderHeight(21);
    auto& header = table.getHeader();
    header.setPopupMenuActive(false);
    // With only the visible flag set, the three columns cannot be resized, sorted or dragged.
    const int fixed = juce::TableHeaderComponent::visible;
    header.addColumn({}, 1, 30, 30, 30, fixed);
    header.addColumn("Connector", 2, 120, 120, 120, fixed);
    header.addColumn("Channel", 3, 80, 80, 80, fixed);
    addAndMakeVisible(table);
}

ZorChannelMapTable::~ZorChannelMapTable()
{
    // Detaching the model stops the table calling back into this object while it is being
    // destroyed.
    table.setModel(nullptr);
}

void ZorChannelMapTable::reload()
{
    table.updateContent();
    repaint();
    resized();
}

juce::String ZorChannelMapTable::getCellText(int row, int columnId) const
{
    switch (columnId)
    {
    case 1:
        return juce::String(row + 1);
    case 2:
    {
        char name[32] {};
        // Each name is read into a zero-filled 32-byte buffer and decoded as UTF-8.
        zor_connector_name(name, &speakerSetup, model, row, 0);
        return juce::String::fromUTF8(name);
    }
    case 3:
    {
        char name[32] {};
        zor_output_channel_name(name, &speakerSetup, model, row);
        const juce::String text = juce::String::fromUTF8(name);
        return text == "UNUSED" ? juce::String() : text;
    }
    default:
        return {};
    }
}

int ZorChannelMapTable::getNumRows()
{
    return rowCount;
}

void ZorChannelMapTable::paintRowBackground(juce::Graphics& g, int, int, int, bool)
{
    g.fillAll(juce::Colour(0xff222222));
}

void ZorChannelMapTable::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    g.setColour(juce::Colour(0xffffffff));
    g.drawText(getCellText(rowNumber, columnId), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
    // A thin divider is drawn at the right edge of the first two columns.
    if (columnId == 1 || columnId == 2)
    {
        g.setColour(juce::Colour(0x99ffffff));
        g.fillRect(width - 1, 0, 1, height);
    }
}

void ZorChannelMapTable::resized()
{
    table.setBounds(getLocalBounds());
    // The table is shrunk to fit all rows exactly. For example, 8 rows of 22 pixels give 176 + 21
    // for the header, plus twice the outline.
    table.setSize(table.getWidth(), table.getRowHeight() * rowCount + table.getHeaderHeight()
                                        + 2 * table.getOutlineThickness());
}
