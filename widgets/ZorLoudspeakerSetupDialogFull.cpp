/*
 * Builds the full loudspeaker setup dialog: format and subwoofer combo boxes, a multi-room toggle,
 * and one multiselect box per speaker role whose ticks are the connectors that role is copied to.
 * Every control change calls refresh. refresh reads the controls into a setup and normalises it
 * for the model. It writes the setup back when the setup or the shown controls changed, then
 * enables only the connectors each role may still take. applySetup records both the applied setup
 * and what the controls then show, and refresh compares against both.
 */
#include "ZorLoudspeakerSetupDialogFull.h"

#include <cstring>

namespace {

// Row order of every role table here and of roleMap is index 0 for FL through 5 for SUB. A -1 in
// the next table excludes no connector.
const char* const roleNames[] = { "FL", "FR", "FC", "RL", "RR", "SUB" };
// Each role's own output connector is not offered as a copy target in its row.
const int ownConnectorNotOffered[] = { -1, -1, 2, 3, 4, 15 };
// Per-role rectangles: the FL, FC, RL and SUB rows sit in the left column, with FR and RR beside
// FL and RL.
const juce::Rectangle<int> labelBounds[] = { { 0, 116, 88, 24 }, { 316, 116, 80, 24 }, { 0, 144, 88, 24 },
                                             { 0, 172, 88, 24 }, { 316, 172, 80, 24 }, { 0, 200, 88, 24 } };
const juce::Rectangle<int> comboBounds[] = { { 92, 116, 220, 24 }, { 400, 116, 220, 24 }, { 92, 144, 220, 24 },
                                             { 92, 172, 220, 24 }, { 400, 172, 220, 24 }, { 92, 200, 220, 24 } };
constexpr int subOutputOfModelC = 7;

// role must be 0..5, in roleNames order.
int* roleMap(zor_speaker_setup& s, int role)
{
    int* maps[] = { &s.fl_map, &s.fr_map, &s.fc_map, &s.rl_map, &s.rr_map, &s.sub_map };
    return maps[role];
}

int roleMap(const zor_speaker_setup& s, int role)
{
    // The const cast only serves the shared lookup; the field is read here, never written.
    return *roleMap(const_cast<zor_speaker_setup&>(s), role);
}

std::unique_ptr<juce::Label> makeLabel(const juce::String& name, const juce::String& text, juce::Rectangle<int> bounds)
{
    auto label = std::make_unique<juce::Label>(name, text);
    label->setFont(juce::Font(15.0f, juce::Font::plain));
    label->setJustificationType(juce::Justification::centredRight);
    label->setEditable(false, false, false);
    label->setBounds(bounds);
    return label;
}

std::unique_ptr<juce::ComboBox> makeComboBox(const juce::String& name, juce::Rectangle<int> bounds)
{
    auto box = std::make_unique<juce::ComboBox>(name);
    box->setEditableText(false);
    box->setJustificationType(juce::Justification::centredLeft);
    box->setTextWhenNoChoicesAvailable("(no choices)");
    box->setBounds(bounds);
    return box;
}

// Each pass clears the lowest set bit: 0b1011 takes three passes and gives 3.
int countBits(int mask)
{
    int n = 0;
    for (unsigned m = (unsigned) mask; m != 0; m &= m - 1)
        ++n;
    return n;
}

} // namespace

ZorLoudspeakerSetupDialogFull::ZorLoudspeakerSetupDialogFull(int model, const zor_speaker_setup& initial)
    : modelCode(model)
{
    setupLabel = makeLabel("setup label", "Loudspeaker Setup", { 24, 16, 144, 24 });
    subLabel = makeLabel("sub label", "Subwoofer", { 24, 44, 144, 24 });
    setupComboBox = makeComboBox("setup combo box", { 172, 16, 150, 24 });
    subComboBox = makeComboBox("sub combo box", { 172, 44, 150, 24 });
    multiRoomButton = std::make_unique<juce::ToggleButton>("Multi-Room");
    multiRoomButton->setName("multi room");
    multiRoomButton->setBounds(172, 72, 150, 24);
    for (auto* c : { setupLabel.get(), subLabel.get() })
        addAndMakeVisible(*c);
    addAndMakeVisible(*setupComboBox);
    addAndMakeVisible(*subComboBox);
    addAndMakeVisible(*multiRoomButton);

    for (int r = 0; r < numRoles; ++r)
    {
        const juce::String role(roleNames[r]);
        copyLabels[(size_t) r] = makeLabel(role + " copy label", "Copy " + role + " to", labelBounds[r]);
        copyComboBoxes[(size_t) r] = std::make_unique<MultiselectComboBox>(role + " copy combo box");
        copyComboBoxes[(size_t) r]->setBounds(comboBounds[r]);
        addAndMakeVisible(*copyLabels[(size_t) r]);
        addAndMakeVisible(*copyComboBoxes[(size_t) r]);
    }

    setupComboBox->addListener(this);
    subComboBox->addListener(this);
    multiRoomButton->addListener(this);
    for (auto& box : copyComboBoxes)
        box->addListener(this);

    // Ids are the format index + 1 because combo boxes reserve id 0 for no selection; readControls
    // subtracts the 1 again.
    for (int f = 0; f < ZOR_NUM_SPEAKER_FORMATS; ++f)
        if (zor_speaker_format_supported(f, modelCode))
            setupComboBox->addItem(juce::String::fromUTF8(zor_speaker_format_name(f)), f + 1);
    subComboBox->addItem("OFF", 1);
    subComboBox->addItem("ON", 2);

    // Connector names are asked for against an empty setup, from connector 2 up. A connector
    // without a name gets no item in any box.
    const zor_speaker_setup empty {};
    for (int n = 2; n < ZOR_MAX_OUTPUTS; ++n)
    {
        char name[16];
        if (zor_connector_name(name, &empty, modelCode, n, 0) <= 0)
            continue;
        for (int r = 0; r < numRoles; ++r)
            if (n != ownConnectorNotOffered[r])
                copyComboBoxes[(size_t) r]->addItem(juce::String::fromUTF8(name), itemIdForConnector(n));
    }

    // The initial setup goes into the controls first because refresh reads its input from them,
    // then normalises it and sets which items are enabled.
    applySetup(initial);
    refresh();
    setSize(620, 232);
}

ZorLoudspeakerSetupDialogFull::~ZorLoudspeakerSetupDialogFull() = default;

zor_speaker_setup ZorLoudspeakerSetupDialogFull::readControls() const
{
    zor_speaker_setup s {};
    // With no format selected the id is 0, which gives format -1.
    s.speaker_fmt = setupComboBox->getSelectedId() - 1;
    s.sub = subComboBox->getSelectedId() == 2 ? 1 : 0;
    s.multi_room = multiRoomButton->getToggleState() ? 1 : 0;
    for (int r = 0; r < numRoles; ++r)
        for (int n = 0; n < ZOR_MAX_OUTPUTS; ++n)
            if (copyComboBoxes[(size_t) r]->isItemTicked(itemIdForConnector(n)))
                *roleMap(s, r) |= 1 << n;
    return s;
}

void ZorLoudspeakerSetupDialogFull::getSetup(zor_speaker_setup& setup) const
{
    zor_speaker_setup s = readControls();
    // Normalisation works in place on a local copy, so the controls are left unchanged.
    zor_normalize_speaker_setup(&s, &s, modelCode);
    setup = s;
}

void ZorLoudspeakerSetupDialogFull::applySetup(const zor_speaker_setup& s)
{
    // Nothing here sends a notification, and setItemTicked sends none either, so applying a setup
    // never re-enters refresh.
    setupComboBox->setSelectedId(s.speaker_fmt + 1, juce::dontSendNotification);
    subComboBox->setSelectedId(s.sub != 0 ? 2 : 1, juce::dontSendNotification);
    for (int r = 0; r < numRoles; ++r)
    {
        auto& box = *copyComboBoxes[(size_t) r];
        for (int n = 0; n < ZOR_MAX_OUTPUTS; ++n)
        {
            bool ticked = (roleMap(s, r) & (1 << n)) != 0;
            if (r == sub && modelCode == ZOR_MODEL_C && n == subOutputOfModelC)
                ticked = false;     // the SUB output itself is never a copy
            box.setItemTicked(itemIdForConnector(n), ticked);
        }
    }
    multiRoomButton->setToggleState(s.multi_room != 0, juce::dontSendNotification);
    lastApplied = s;
    // What the controls actually show is recorded, and it may differ from s: the SUB row on model
    // C never shows connector 7.
    lastShown = readControls();
    lastAppliedValid = true;
}

void ZorLoudspeakerSetupDialogFull::enableItems(const zor_speaker_setup& s)
{
    int roleMask = 0, subOutputs = 0;
    // used holds the outputs taken by the setup's roles, plus the SUB role's outputs when any sub
    // outputs exist.
    zor_speaker_setup_outputs(&s, modelCode, &roleMask, &subOutputs, nullptr);
    const int used = zor_output_mask_for_roles(roleMask | (subOutputs != 0 ? 1 << ZOR_ROLE_SUB : 0), modelCode);

    for (int r = 0; r < numRoles; ++r)
    {
        auto& box = *copyComboBoxes[(size_t) r];
        const int map = roleMap(s, r);
        for (int n = 2; n < ZOR_MAX_OUTPUTS; ++n)
            box.setItemEnabled(itemIdForConnector(n), (used & (1 << n)) == 0 || (map & (1 << n)) != 0);
        if (r == sub && modelCode == ZOR_MODEL_C)
            box.setItemEnabled(itemIdForConnector(subOutputOfModelC), false);
        // Without multi-room a role reaches five connectors (its own and four copies) before further
        // copies are locked; with multi-room it may use every connector.
        if (countBits(map) > (s.multi_room != 0 ? 16 : 4))
            for (int n = 2; n < ZOR_MAX_OUTPUTS; ++n)
                box.setItemEnabled(itemIdForConnector(n), box.isItemTicked(itemIdForConnector(n)));
        // Connector 15 is a copy target in the SUB row only.
        if (r != sub)
            box.setItemEnabled(itemIdForConnector(15), false);
        copyLabels[(size_t) r]->setEnabled(map != 0);
        box.setEnabled(map != 0);
    }
}

void ZorLoudspeakerSetupDialogFull::refresh()
{
    const zor_speaker_setup shown = readControls();
    zor_speaker_setup s;
    getSetup(s);
    zor_normalize_speaker_setup(&s, &s, modelCode);
    // Apply when the valid setup changed, and also when the controls no longer show the last
    // applied one: a tick that the normalisation refuses leaves the setup as it was, and must
    // disappear from the box all the same.
    if (!lastAppliedValid || std::memcmp(&s, &lastApplied, sizeof s) != 0
        || std::memcmp(&shown, &lastShown, sizeof shown) != 0)
        applySetup(s);
    // Enablement is recomputed from the normalised setup on every call, even when nothing was
    // applied.
    enableItems(s);
}

// Every control reports through refresh. The multiselect boxes report asynchronously, and only for
// popup choices.
void ZorLoudspeakerSetupDialogFull::multiselectComboBoxChanged(MultiselectComboBox*) { refresh(); }
void ZorLoudspeakerSetupDialogFull::comboBoxChanged(juce::ComboBox*) { refresh(); }
void ZorLoudspeakerSetupDialogFull::buttonClicked(juce::Button*) { refresh(); }
