/*
 * Builds one strip per loudspeaker name, up to QLY_PROJECT_SPKS, and stacks them top to bottom.
 * Each strip is set from the engine's projectImage. setChannels replaces the strips, sets them
 * through updateFromParameters and sizes the column to the strips' total height. The size menu is
 * hidden (mode 2) for software type 2000, copy outputs and subwoofers.
 */
#include "ZorCompactChannelControlComponent.h"

ZorCompactChannelControlComponent::ZorCompactChannelControlComponent(QLYDelegate& e) : engine(e)
{
    setSize(300, 24);
}

ZorCompactChannelControlComponent::~ZorCompactChannelControlComponent() = default;

bool ZorCompactChannelControlComponent::isCopyOutput(const qly_measurement_settings& m, int i)
{
    if (i < 0 || i >= QLY_PROJECT_SPKS)
        return false;
    bool carries = false;
    // Only groups with a non-zero mask count. A group whose source is i returns false at once,
    // even when an earlier group carried i. Example: ch_cp[0] = 0b0110 with source 1 gives true
    // for i = 2 and false for i = 1.
    for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g) {
        if (m.ch_cp[g] == 0)
            continue;
        if (m.ch_cp_src[g] == i)
            return false;   // a role's own output
        carries = carries || ((m.ch_cp[g] >> i) & 1u) != 0;
    }
    return carries;
}

void ZorCompactChannelControlComponent::setChannels(const juce::StringArray& names)
{
    strips.clear();
    const qly_project& p = engine.projectImage;
    for (int i = 0; i < names.size() && i < QLY_PROJECT_SPKS; ++i) {
        // Software type 2000 gives -1, a loudspeaker with its bit in subs gives 1, and any other
        // gives 0.
        const int argument = p.software_type == 2000 ? -1 : (((p.measurement.subs >> i) & 1u) != 0 ? 1 : 0);
        auto* strip = strips.add(new ZorCompactChannelComponent(engine, names[i], i, argument));
        addAndMakeVisible(strip);
    }
    updateFromParameters();
    if (strips.isEmpty())
        setSize(300, 24);
    else
        setSize(strips[0]->getWidth(), strips.size() * strips[0]->getHeight());
    // JUCE's setSize calls resized only when the size changes, so an unchanged size would leave
    // the new strips unplaced.
    resized();
}

void ZorCompactChannelControlComponent::updateFromParameters()
{
    const qly_project& p = engine.projectImage;
    for (int i = 0; i < strips.size(); ++i) {
        const bool noSize = p.software_type == 2000 || isCopyOutput(p.measurement, i)
                            || ((p.measurement.subs >> i) & 1u) != 0;
        strips[i]->setValues(p.mixer.spk_size[i], p.mixer.gain_trim[i], p.mixer.delay_trim[i], p.mixer.polarity[i] != 0,
                             noSize ? 2 : 0);
    }
}

int ZorCompactChannelControlComponent::getIdealWidth() const
{
    return strips.isEmpty() ? 300 : strips[0]->getWidth();
}

int ZorCompactChannelControlComponent::getIdealHeight() const
{
    return strips.isEmpty() ? 24 : strips.size() * strips[0]->getHeight();
}

int ZorCompactChannelControlComponent::getRowHeight() const
{
    return strips.isEmpty() ? 24 : strips[0]->getHeight();
}

void ZorCompactChannelControlComponent::resized()
{
    if (strips.isEmpty())
        return;
    const int w = strips[0]->getWidth(), h = strips[0]->getHeight();
    for (int i = 0; i < strips.size(); ++i)
        strips[i]->setBounds(0, i * h, w, h);
}
