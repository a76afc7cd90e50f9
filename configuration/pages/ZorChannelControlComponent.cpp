/*
 * Turns each output strip edit into a store in the controller's calibration plus a device write,
 * and keeps per-cell equaliser link groups between strips. linkGroups[cell][channel] holds the
 * channel's own index while it stands alone, or a shared id of firstGroupId or more while it is
 * linked. Each strip's link menu for a cell mirrors that row: its own item is always ticked, and
 * so is every other member of its group. setChannels rebuilds the strips and resets every group.
 * channelEqChanged copies an edited cell to the rest of its group. channelEqLinkChanged folds a
 * menu tick change back into the groups.
 */
#include "ZorChannelControlComponent.h"

#include "controller/ZorDelegate.h"
#include "device/zor_transfer.h"

#include <algorithm>

ZorChannelControlComponent::ZorChannelControlComponent(ZorDelegate& c) : controller(c)
{
    // Every channel starts alone, holding its own index, which is below firstGroupId.
    for (int cell = 0; cell < ZOR_NUM_EQ; ++cell)
        for (int j = 0; j < ZOR_NUM_CHANNELS; ++j)
            linkGroups[cell][j] = j;
}

ZorChannelControlComponent::~ZorChannelControlComponent()
{
    // Strips are owned by the vector and outlive this body, so they are detached first.
    for (auto& strip : strips)
        strip->removeListener(this);
}

int ZorChannelControlComponent::numEq() const
{
    // The calibration count is clamped to [0, ZOR_NUM_EQ], so the cell loops never index past
    // eqCells.
    return juce::jlimit(0, ZOR_NUM_EQ, controller.state.current.calibration.num_eq);
}

MultiselectComboBox& ZorChannelControlComponent::box(int channel, int cell) const
{
    return strips[(size_t) channel]->eqCells[(size_t) cell].linkMenu;
}

void ZorChannelControlComponent::setChannels(const juce::StringArray& names, const std::vector<int>& flags)
{
    // Old strips are detached before the vector destroys them.
    for (auto& strip : strips)
        strip->removeListener(this);
    strips.clear();
    // The strip count is the smallest of the name count, the flag count and ZOR_NUM_CHANNELS.
    const int n = juce::jmin(names.size(), (int) flags.size(), ZOR_NUM_CHANNELS);
    const int eqCount = numEq();
    const int model = controller.getModel();
    for (int k = 0; k < n; ++k)
    {
        auto strip = std::make_unique<ZorChannelComponent>(names[k], k, eqCount, flags[(size_t) k], model);
        addAndMakeVisible(*strip);
        for (int cell = 0; cell < eqCount; ++cell)
        {
            auto& menu = strip->eqCells[(size_t) cell].linkMenu;
            // Item ids are channel index + 1. Ticking the strip's own item keeps the rule that a
            // menu always ticks its own channel.
            for (int j = 0; j < names.size(); ++j)
                menu.addItem(names[j], j + 1);
            menu.setItemTicked(k + 1, true);
        }
        strip->addListener(this);
        strips.push_back(std::move(strip));
    }
    // New strips come with fresh menus, so every group is reset to match them.
    for (int cell = 0; cell < ZOR_NUM_EQ; ++cell)
        for (int j = 0; j < ZOR_NUM_CHANNELS; ++j)
            linkGroups[cell][j] = j;
    resized();
}

void ZorChannelControlComponent::resized()
{
    const int n = getNumStrips();
    for (int k = 0; k < n; ++k)
    {
        // Every strip except the last draws a divider. Strip k sits at x = k * 220.
        strips[(size_t) k]->showDivider = k < n - 1;
        strips[(size_t) k]->setBounds(k * stripWidth, 0, stripWidth, getHeight());
    }
}

void ZorChannelControlComponent::channelChanged(int k)
{
    auto* strip = getStrip(k);
    // Strip k is written to the connector the controller maps it to. A missing strip or an
    // out-of-range connector sends nothing.
    const int o = controller.getOutputConnector(k);
    if (strip == nullptr || o < 0 || o >= ZOR_NUM_CHANNELS)
        return;
    const float gain = (float) strip->gainSlider.getValue();
    const float delay = (float) strip->delaySlider.getValue();
    const int polarity = strip->polarityButton.getToggleState() ? 1 : 0;
    const int id = strip->speakerSizeMenu.getSelectedId();
    // Menu id 2 maps to size 1 and id 3 to size 2. Any other id, including 0 when nothing is
    // selected, maps to 0.
    const int size = id == 2 ? 1 : id == 3 ? 2 : 0;
    // Every connector, the 16th included, keeps the size that is sent for it.
    zor_channel& ch = controller.state.current.calibration.channels[o];
    ch.gain_dB = gain;
    ch.delay_ms = delay;
    ch.polarity = polarity;
    ch.spk_size = size;
    // The calibration is updated first, and the write then runs through withRetry. The lambda
    // captures the values by copy.
    controller.withRetry([=](zor_device* dev) {
        return zor_write_channel(dev, gain, delay, polarity, size, (unsigned) o);
    }, ZorDelegate::recordCalibration);
}

void ZorChannelControlComponent::channelEqChanged(int k, int c)
{
    auto* strip = getStrip(k);
    if (strip == nullptr || c < 0 || c >= ZOR_NUM_EQ)
        return;
    zor_eq e {};
    strip->getEqValues(e, c);
    controller.setEq(e, k, (unsigned) c);
    // A channel below firstGroupId is alone, so only its own cell is sent. Otherwise every other
    // member gets the same values both on screen and on the device.
    const int group = linkGroups[c][k];
    if (group < firstGroupId)
        return;
    for (int j = 0; j < getNumStrips(); ++j)
        if (j != k && linkGroups[c][j] == group)
        {
            strips[(size_t) j]->eqCells[(size_t) c].setEqValues(e);
            controller.setEq(e, j, (unsigned) c);
        }
}

void ZorChannelControlComponent::channelEqLinkChanged(int k, int c)
{
    const int n = getNumStrips();
    if (k < 0 || k >= n || c < 0 || c >= numEq())
        return;
    int* groups = linkGroups[c];
    int g = groups[k];

    // An unticked own item means the user unticked k itself.
    if (!box(k, c).isItemTicked(k + 1))
    {
        // Channel k leaves its group.
        groups[k] = k;
        box(k, c).setItemTicked(k + 1, true);
        for (int j = 0; j < n; ++j)
            if (j != k && groups[j] == g)
            {
                box(j, c).setItemTicked(k + 1, false);
                box(k, c).setItemTicked(j + 1, false);
            }
    }
    else
    {
        // The scan runs from the last channel down, looking for the item whose tick disagrees with
        // its membership in k's group. That item is the one the user toggled.
        int d = -1;
        for (int j = n - 1; j >= 0 && d < 0; --j)
            if (box(k, c).isItemTicked(j + 1) != (groups[j] == g))
                d = j;
        if (d >= 0 && box(k, c).isItemTicked(d + 1))
        {
            // Channel d joins k's group, leaving its own first.
            if (g < firstGroupId)
            {
                g = firstGroupId;
                while (std::find(groups, groups + ZOR_NUM_CHANNELS, g) != groups + ZOR_NUM_CHANNELS)
                    ++g;
                groups[k] = g;
            }
            const int h = groups[d];
            // If d belongs to another group, it leaves that group first and the cross-ticks with
            // that group are cleared.
            if (h >= firstGroupId)
            {
                groups[d] = d;
                for (int j = 0; j < n; ++j)
                    if (groups[j] == h)
                    {
                        box(d, c).setItemTicked(j + 1, false);
                        box(j, c).setItemTicked(d + 1, false);
                    }
            }
            groups[d] = g;
            for (int j = 0; j < n; ++j)
                if (groups[j] == g)
                {
                    box(d, c).setItemTicked(j + 1, true);
                    box(j, c).setItemTicked(d + 1, true);
                }
            // A joining channel takes k's values at once, so the whole group stays equal.
            zor_eq e {};
            strips[(size_t) k]->getEqValues(e, c);
            strips[(size_t) d]->eqCells[(size_t) c].setEqValues(e);
            controller.setEq(e, d, (unsigned) c);
        }
        else if (d >= 0)
        {
            // Channel d leaves k's group.
            groups[d] = d;
            for (int j = 0; j < n; ++j)
                if (groups[j] == g)
                {
                    box(d, c).setItemTicked(j + 1, false);
                    box(j, c).setItemTicked(d + 1, false);
                }
        }
    }

    // A group left with one member disappears.
    for (int j = 0; j < ZOR_NUM_CHANNELS; ++j)
    {
        if (groups[j] < firstGroupId)
            continue;
        bool shared = false;
        for (int i = 0; i < ZOR_NUM_CHANNELS && !shared; ++i)
            shared = i != j && groups[i] == groups[j];
        if (!shared)
            groups[j] = j;
    }
}
