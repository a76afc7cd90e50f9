// Helpers for the dialog tests: the message loop pumped as a modal run would,
// popup menus worked through their keys as a user would, and combo items read.
#pragma once

#include "gui_test_util.h"
#include "widgets/MultiselectComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace dialog_test {

using zortest::pumpMessages;
using zortest::activePopupWindow;
using zortest::chooseInPopup;
using zortest::dismissPopups;
using zortest::focusPopup;
using zortest::pressInPopup;

// A click on a toggle, delivered as the framework delivers clicks (posted);
// returns once the toggle has flipped and its listeners have heard of it.
inline void click(juce::ToggleButton& button)
{
    const bool before = button.getToggleState();
    button.triggerClick();
    for (int i = 0; i < 100 && button.getToggleState() == before; ++i)
        pumpMessages(10);
    pumpMessages(10);
}

// A user's choice of the item with this id in a combo box's popup: the box
// tells its listeners asynchronously, as after a popup choice.
inline void choose(juce::ComboBox& box, int id)
{
    box.setSelectedId(id, juce::sendNotificationAsync);
    pumpMessages(30);
}

// A user's choice of the n-th item (0-based) in a multi-select box's popup,
// which flips its tick; the box's listeners hear of it before this returns.
// The popup gets the focus as soon as it opens (gui_test_util.h).
inline bool flipInPopup(MultiselectComboBox& box, int itemIndex)
{
    box.showPopup();
    focusPopup();
    pumpMessages(10);
    return chooseInPopup(itemIndex);
}

// "text:id" of every item of a combo box, in order.
inline std::vector<std::string> items(const juce::ComboBox& box)
{
    std::vector<std::string> out;
    for (int i = 0; i < box.getNumItems(); ++i)
        out.push_back((box.getItemText(i) + ":" + juce::String(box.getItemId(i))).toStdString());
    return out;
}

// "text:id" of every item of a multi-select box, in order, ticked ones marked "+".
inline std::vector<std::string> items(const MultiselectComboBox& box)
{
    std::vector<std::string> out;
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        const int id = box.getItemId(i);
        out.push_back((box.getItemText(i) + ":" + juce::String(id) + (box.isItemTicked(id) ? "+" : "")).toStdString());
    }
    return out;
}

}  // namespace dialog_test
