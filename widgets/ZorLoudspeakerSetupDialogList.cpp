/*
 * Builds the 4-output model's single setup list and converts between a zor_speaker_setup and a
 * list item id in both directions. The constructor fills the combo box from entries and selects
 * the item that itemIdForSetup picks for the initial setup. getSetup reads the selected id back,
 * turns it into a raw setup with setupForItemId and normalises it for the model.
 */
#include "ZorLoudspeakerSetupDialogList.h"

namespace {

struct ListEntry
{
    int id;
    const char* text;
};

// Item ids 2 to 11 with their shown text, added in this order.
const ListEntry entries[] = {
    { 2, "2" }, { 3, "2.1" }, { 4, "2.2" }, { 5, "2 + 2" }, { 6, "3" },
    { 7, "3.1" }, { 8, "4" }, { 9, "4-II" }, { 10, "2 + 2H" }, { 11, "2 ROOMS" },
};

// Mask with only bit n set, e.g. bit(3) == 8.
constexpr int bit(int n) { return 1 << n; }

} // namespace

ZorLoudspeakerSetupDialogList::ZorLoudspeakerSetupDialogList(int model, const zor_speaker_setup& initial)
    : modelCode(model)
{
    setupLabel = std::make_unique<juce::Label>("setup label", "Loudspeaker Setup");
    setupLabel->setFont(juce::Font(15.0f, juce::Font::plain));
    setupLabel->setJustificationType(juce::Justification::centredRight);
    setupLabel->setBounds(24, 32, 144, 24);
    setupComboBox = std::make_unique<juce::ComboBox>("setup combo box");
    setupComboBox->setEditableText(false);
    setupComboBox->setJustificationType(juce::Justification::centredLeft);
    setupComboBox->setTextWhenNoChoicesAvailable("(no choices)");
    setupComboBox->setBounds(172, 32, 150, 24);
    addAndMakeVisible(*setupLabel);
    addAndMakeVisible(*setupComboBox);
    setupComboBox->addListener(this);

    for (auto& e : entries)
        setupComboBox->addItem(e.text, e.id);
    setupComboBox->setSelectedId(itemIdForSetup(initial), juce::sendNotificationAsync);
    setSize(322, 56);
}

ZorLoudspeakerSetupDialogList::~ZorLoudspeakerSetupDialogList() = default;

int ZorLoudspeakerSetupDialogList::itemIdForSetup(const zor_speaker_setup& s)
{
    const int subs = zor_sub_output_count(&s);
    switch (s.speaker_fmt)
    {
        // Checked in order: one sub output gives "2.1", two give "2.2", FL on bit 2 plus FR on bit
        // 3 gives "2 + 2" or "2 ROOMS" when multi_room is set. E.g. no subs, fl_map 5, fr_map 10,
        // multi_room 1 gives 11.
        case 0:
            if (subs == 1)
                return 3;
            if (subs == 2)
                return 4;
            if ((s.fl_map & bit(2)) != 0 && (s.fr_map & bit(3)) != 0)
                return s.multi_room != 0 ? 11 : 5;
            return 2;
        case 1: return 10;
        case 2: return subs == 1 ? 7 : 6;
        case 4: return 8;
        case 8: return 9;
        // Any other format falls back to "2".
        default: return 2;
    }
}

zor_speaker_setup ZorLoudspeakerSetupDialogList::setupForItemId(int id)
{
    // Starts zeroed with FL on bit 0 and FR on bit 1; each case only adds to that.
    zor_speaker_setup s {};
    s.fl_map = bit(0);
    s.fr_map = bit(1);
    switch (id)
    {
        case 3: s.sub = 1; s.sub_map = bit(3); break;
        case 4: s.sub = 1; s.sub_map = bit(2) | bit(3); break;
        case 5: s.fl_map |= bit(2); s.fr_map |= bit(3); break;
        case 6: s.speaker_fmt = 2; break;
        case 7: s.speaker_fmt = 2; s.sub = 1; s.sub_map = bit(3); break;
        case 8: s.speaker_fmt = 4; break;
        case 9: s.speaker_fmt = 8; break;
        case 10: s.speaker_fmt = 1; break;
        case 11: s.multi_room = 1; s.fl_map |= bit(2); s.fr_map |= bit(3); break;
        default: break;
    }
    return s;
}

void ZorLoudspeakerSetupDialogList::getSetup(zor_speaker_setup& setup) const
{
    zor_speaker_setup s = setupForItemId(setupComboBox->getSelectedId());
    // Normalised in place, so even an unknown id, which builds "2", comes out fitted to modelCode.
    zor_normalize_speaker_setup(&s, &s, modelCode);
    setup = s;
}
