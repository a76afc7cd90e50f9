// What the program's tab containers share: the colours of the current and the
// other tabs, and the engine changes on which a container refreshes the tab
// it shows.
#pragma once

#include "QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tab_container {

constexpr juce::uint32 currentTabColour = 0xff63a8ff;
constexpr juce::uint32 otherTabColour = 0xffffffff;

// Gives the current tab its colour and every other tab the other colour.
inline void colourTabs(juce::TabbedComponent& tabs, int currentIndex)
{
    for (int i = 0; i < tabs.getNumTabs(); ++i)
        tabs.setTabBackgroundColour(i, juce::Colour(i == currentIndex ? currentTabColour : otherTabColour));
}

// Parameters, equaliser, playback start and stop: the changes after which the
// shown tab is refreshed.
inline bool refreshesShownTab(int changeCode)
{
    switch (changeCode) {
    case QLYDelegate::parametersChanged:
    case QLYDelegate::eqChanged:
    case QLYDelegate::playbackStarted:
    case QLYDelegate::playbackStopped:
        return true;
    default:
        return false;
    }
}

}  // namespace tab_container
