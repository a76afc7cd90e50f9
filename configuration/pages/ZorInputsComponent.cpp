/*
 * Shows the device's input slots as a fixed-width table whose cells edit a working copy held by
 * this page. The constructor loads inputs and presets from the controller and builds the columns.
 * updateInputs replaces the copy only when something the cells show has changed.
 * refreshComponentForCell reuses or replaces each cell and has it reload its row, and sendInput
 * hands one edited row to the controller and then reloads the cells.
 */
#include "ZorInputsComponent.h"

#include "ZorInputCells.h"
#include "controller/ZorDelegate.h"

#include <cstring>

ZorInputsComponent::ZorInputsComponent(ZorDelegate& c, int) : controller(c)
{
    controller.getInputs(inputs);
    controller.getPresets(presets);
    table.setModel(this);
    table.setRowHeight(28);
    table.setHeaderHeight(21);
    auto& header = table.getHeader();
    header.setPopupMenuActive(false);
    // Only the visible flag is set, so columns can't be resized, dragged or sorted, and equal
    // minimum, maximum and initial widths fix each width.
    const int fixed = juce::TableHeaderComponent::visible;
    const std::pair<const char*, int> columns[] = {
        { "", 30 },           { "Hide", 36 },   { "Name", 160 },  { "Input", 230 },
        { "HDMI Output", 88 }, { "Preset", 170 }, { "Delay", 200 }, { "Gain", 200 },
    };
    // Ids are handed out in the array's order starting at numberColumn, so the titles must stay in
    // the order of the Columns enum: the empty title gets 1, Hide 2, and so on up to Gain 8.
    int id = numberColumn;
    for (const auto& [title, width] : columns)
        header.addColumn(title, id++, width, width, width, fixed);
    addAndMakeVisible(table);
}

ZorInputsComponent::~ZorInputsComponent()
{
    table.setModel(nullptr);
}

void ZorInputsComponent::updateInputs(const zor_inputs& newInputs, const zor_presets& newPresets)
{
    // Inputs are compared byte for byte, but of the presets only the count and each slot's hide
    // flag and name are compared, so a change in any other preset field does not reload the table.
    bool differ = std::memcmp(&newInputs, &inputs, sizeof inputs) != 0
                  || newPresets.num_presets != presets.num_presets;
    for (int j = 0; j < ZOR_NUM_PRESETS && !differ; ++j)
        differ = newPresets.preset[j].hide != presets.preset[j].hide
                 || std::strncmp(newPresets.preset[j].name, presets.preset[j].name, ZOR_NAME_MAX) != 0;
    if (!differ)
        return;
    inputs = newInputs;
    presets = newPresets;
    table.updateContent();
}

void ZorInputsComponent::sendInput(int row)
{
    if (row < 0 || row >= ZOR_NUM_INPUTS)
        return;
    controller.setInput(inputs.input[row], (unsigned) row);
    // The rows are reloaded after sending so that cells depending on other fields of the row show
    // the new state, such as whether the row is still editable after Hide changes.
    table.updateContent();
}

bool ZorInputsComponent::isRowEditable(int row) const
{
    return isRowInUse(row) && inputs.input[row].hide == 0;
}

int ZorInputsComponent::getNumRows()
{
    // The table always has ZOR_NUM_INPUTS rows; rows at or beyond inputs.num_inputs fail
    // isRowInUse.
    return ZOR_NUM_INPUTS;
}

void ZorInputsComponent::paintRowBackground(juce::Graphics& g, int, int, int, bool)
{
    g.fillAll(juce::Colour(0xff222222));
}

void ZorInputsComponent::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    if (columnId != numberColumn)
        return;
    g.setColour(juce::Colour(0xffffffff));
    g.drawText(juce::String(rowNumber + 1), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

juce::Component* ZorInputsComponent::refreshComponentForCell(int rowNumber, int columnId, bool,
                                                             juce::Component* existing)
{
    // make reuses existing when it already is a cell of the wanted type; otherwise it deletes
    // existing, which may be null, and builds a new cell. In either case the cell rereads
    // rowNumber, because the table recycles cells across rows. The typed argument is a null
    // pointer used only to name the type.
    auto make = [&](auto* typed, auto create) -> juce::Component* {
        using Cell = std::remove_pointer_t<decltype(typed)>;
        auto* cell = dynamic_cast<Cell*>(existing);
        if (cell == nullptr)
        {
            delete existing;
            cell = create();
        }
        cell->refresh(rowNumber);
        return cell;
    };
    switch (columnId)
    {
    case hideColumn:
        return make((HideComponent*) nullptr, [&] { return new HideComponent(*this, rowNumber); });
    case nameColumn:
        return make((LabelComponent*) nullptr, [&] { return new LabelComponent(*this, rowNumber); });
    case inputColumn:
        return make((PhysicalInputComponent*) nullptr, [&] { return new PhysicalInputComponent(*this, rowNumber); });
    case hdmiColumn:
        return make((HDMIOutputComponent*) nullptr, [&] { return new HDMIOutputComponent(*this, rowNumber); });
    case presetColumn:
        return make((PresetComponent*) nullptr, [&] { return new PresetComponent(*this, rowNumber); });
    case delayColumn:
    case gainColumn:
    {
        const auto kind = columnId == delayColumn ? SliderComponent::delay : SliderComponent::gain;
        auto* cell = dynamic_cast<SliderComponent*>(existing);
        // Delay and gain share one class, so a recycled slider cell of the other kind must also be
        // replaced; a type check alone would leave a gain slider in the delay column.
        if (cell == nullptr || cell->kind != kind)
        {
            delete existing;
            cell = new SliderComponent(*this, rowNumber, kind);
        }
        cell->refresh(rowNumber);
        return cell;
    }
    default:
        // The number column and any unknown id get no component, and a leftover one is deleted.
        delete existing;
        return nullptr;
    }
}

void ZorInputsComponent::resized()
{
    table.setBounds(4, 4, getWidth() - 8, getHeight() - 4);
}

void ZorInputsComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}
