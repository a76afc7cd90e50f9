// The multi-select box: its text from the ticks, popup choices that flip one
// tick, the last tick that may be kept, and listeners told asynchronously.
#include <gtest/gtest.h>

#include "MultiselectComboBox.h"
#include "widget_test_util.h"

#include <functional>
#include <vector>

namespace {

// Counts calls, remembers whether any call came while the popup was open, and appends its name to
// a shared log. It can also run an action on each call, which one test uses to delete the box.
struct Recorder : MultiselectComboBox::Listener
{
    std::vector<std::string>* log;
    std::string name;
    std::function<void(MultiselectComboBox*)> action;
    int calls = 0;
    bool popupWasOpen = false;
    Recorder(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void multiselectComboBoxChanged(MultiselectComboBox* box) override
    {
        ++calls;
        // The flag is OR-ed, so one call made with the popup open keeps it true.
        popupWasOpen = popupWasOpen || box->isPopupActive();
        if (log != nullptr)
            log->push_back(name);
        if (action)
            action(box);
    }
};

// Fixture: a 160 x 24 box with FL, FR and SUB as ids 1 to 3, and listener "A". TearDown closes any
// popup a test left open.
struct SpeakerBox : testing::Test
{
    MultiselectComboBox box { "speakers" };
    std::vector<std::string> log;
    Recorder listener { &log, "A" };

    void SetUp() override
    {
        box.setBounds(0, 0, 160, 24);
        box.addItem("FL", 1);
        box.addItem("FR", 2);
        box.addItem("SUB", 3);
        box.addListener(&listener);
    }
    void TearDown() override { zortest::dismissPopups(); }
};

} // namespace

// Texts follow item order, not tick order: ticking 3 then 1 still gives "Front Left, Subwoofer".
// firstTenCharacters cuts each text to ten characters and follows each with a space. So "Front
// Right Speaker" becomes "Front Righ ".
TEST(MultiselectComboBoxText, BuiltFromTheTickedItemsInItemOrder)
{
    struct Case { std::vector<int> ticked; MultiselectComboBox::TextFormat format; const char* text; };
    using F = MultiselectComboBox::TextFormat;
    const Case cases[] = {
        { {}, F::joinedTexts, "" },
        { { 1 }, F::joinedTexts, "Front Left" },
        { { 3, 1 }, F::joinedTexts, "Front Left, Subwoofer" },
        { { 1, 2, 3 }, F::joinedTexts, "Front Left, Front Right Speaker, Subwoofer" },
        { { 1, 3 }, F::firstTenCharacters, "Front Left Subwoofer " },
        { { 2 }, F::firstTenCharacters, "Front Righ " },
    };
    for (auto& c : cases)
    {
        MultiselectComboBox box;
        box.setTextFormat(c.format);
        box.addItem("Front Left", 1);
        box.addItem("Front Right Speaker", 2);
        box.addItem("Subwoofer", 3);
        for (int id : c.ticked)
            box.setItemTicked(id, true);
        EXPECT_EQ(box.getText(), juce::String(c.text));
    }
}

TEST_F(SpeakerBox, TicksSetByTheProgramShowFlSubAndCallNoListener)
{
    box.setItemTicked(1, true);
    box.setItemTicked(3, true);
    // Ids with no item are ignored without error.
    box.setItemTicked(0, true);    // no item has id 0
    box.setItemTicked(99, true);   // nor 99
    zortest::pumpMessages();
    EXPECT_EQ(box.getText(), "FL, SUB");
    EXPECT_TRUE(box.isItemTicked(3));
    EXPECT_FALSE(box.isItemTicked(2));
    EXPECT_FALSE(box.isItemTicked(0));
    EXPECT_EQ(listener.calls, 0);
    zortest::saveSnapshotOnBackground(box, "multiselect_combo_box_fl_sub");
}

TEST_F(SpeakerBox, ChoosingAnItemFlipsItsTickAndTellsListenersAfterThePopupClosed)
{
    // With allowNoneTicked false, the one remaining tick cannot be removed.
    box.allowNoneTicked = false;
    box.setItemTicked(1, true);

    box.showPopup();
    ASSERT_TRUE(box.isPopupActive());
    ASSERT_TRUE(zortest::chooseInPopup(0));     // FL, the only tick: kept
    EXPECT_FALSE(box.isPopupActive());
    EXPECT_TRUE(box.isItemTicked(1));
    EXPECT_EQ(listener.calls, 0);

    box.showPopup();
    ASSERT_TRUE(zortest::chooseInPopup(1));     // FR
    zortest::pumpMessages();
    EXPECT_EQ(box.getText(), "FL, FR");
    EXPECT_EQ(listener.calls, 1);
    // popupWasOpen stays false, showing that listeners are called only after the popup has closed.
    EXPECT_FALSE(listener.popupWasOpen);

    box.showPopup();
    ASSERT_TRUE(zortest::chooseInPopup(0));     // FL again: FR is still ticked, so it may go
    zortest::pumpMessages();
    EXPECT_EQ(box.getText(), "FR");
    EXPECT_EQ(listener.calls, 2);
}

// The fixture leaves allowNoneTicked untouched, and this test expects the last tick to go.
TEST_F(SpeakerBox, UntickingTheLastItemLeavesAnEmptyTextWhenAllowed)
{
    box.setItemTicked(2, true);
    box.showPopup();
    ASSERT_TRUE(zortest::chooseInPopup(1));
    zortest::pumpMessages();
    EXPECT_EQ(box.getText(), "");
    EXPECT_FALSE(box.isItemTicked(2));
    EXPECT_EQ(listener.calls, 1);
}

TEST_F(SpeakerBox, DisabledItemIsSkippedInThePopupButCanBeTickedByTheProgram)
{
    box.setItemEnabled(2, false);
    box.showPopup();
    // FR is disabled, so index 0 is FL and index 1 is SUB.
    ASSERT_TRUE(zortest::chooseInPopup(1));     // the second choosable entry is SUB
    zortest::pumpMessages();
    EXPECT_EQ(box.getText(), "SUB");
    // Ticking by the program works on a disabled item.
    box.setItemTicked(2, true);
    EXPECT_EQ(box.getText(), "FR, SUB");
    EXPECT_FALSE(box.isItemEnabled(2));
}

TEST(MultiselectComboBoxPopup, EmptyBoxOffersNothingToChoose)
{
    MultiselectComboBox box;
    Recorder listener(nullptr, "A");
    box.addListener(&listener);
    box.setBounds(0, 0, 120, 24);
    // Even with no items a popup window opens. The keys then find nothing to choose and no
    // listener is called.
    box.showPopup();
    auto* window = zortest::activePopupWindow();
    ASSERT_NE(window, nullptr);
    zortest::saveSnapshot(*window, "multiselect_combo_box_no_choices_popup");
    zortest::pressInPopup(juce::KeyPress::downKey);
    zortest::pressInPopup(juce::KeyPress::returnKey);
    zortest::pumpMessages();
    zortest::dismissPopups();
    EXPECT_FALSE(box.isPopupActive());
    EXPECT_EQ(listener.calls, 0);
    EXPECT_EQ(box.getText(), "");
}

TEST(MultiselectComboBoxPopup, ItemHeightFollowsTheBoxWithin12To24Pixels)
{
    // popupItemHeight clamps the box height to 12..24: 10 gives 12, 30 gives 24.
    const int cases[][2] = { { 10, 12 }, { 12, 12 }, { 20, 20 }, { 24, 24 }, { 30, 24 } };
    for (auto& c : cases)
        EXPECT_EQ(MultiselectComboBox::popupItemHeight(c[0]), c[1]) << c[0];

    for (int boxHeight : { 10, 30 })
    {
        MultiselectComboBox box;
        box.addItem("FL", 1);
        box.setBounds(0, 0, 120, boxHeight);
        box.showPopup();
        auto* window = zortest::activePopupWindow();
        ASSERT_NE(window, nullptr);
        int itemHeight = 0;
        // The tallest visible child of the popup window is taken as the item height.
        for (auto* child : window->getChildren())
            if (child->isVisible() && child->getHeight() > 0)
                itemHeight = std::max(itemHeight, child->getHeight());
        EXPECT_EQ(itemHeight, MultiselectComboBox::popupItemHeight(boxHeight));
        zortest::dismissPopups();
    }
}

TEST_F(SpeakerBox, ClearEmptiesTheTextAndSendsNothing)
{
    box.setItemTicked(1, true);
    box.setItemTicked(2, true);
    box.clear();
    EXPECT_EQ(box.getText(), "");
    EXPECT_EQ(box.getNumItems(), 0);
    box.addItem("FL", 1);
    // Items with empty text or id 0 are not added, so only FL remains.
    box.addItem("", 2);      // ignored
    box.addItem("X", 0);     // ignored
    box.updateText();
    zortest::pumpMessages();
    EXPECT_EQ(box.getText(), "");
    EXPECT_EQ(box.getNumItems(), 1);
    EXPECT_EQ(listener.calls, 0);
}

TEST_F(SpeakerBox, RightClickDoesNotOpenAndPressDragReleaseOpensOnce)
{
    // A right-button press and release must not open the popup.
    auto right = zortest::mouseEventAt(box, 10, 10, juce::ModifierKeys::rightButtonModifier);
    box.mouseDown(right);
    box.mouseUp(right);
    EXPECT_FALSE(box.isPopupActive());

    box.mouseDown(zortest::mouseEventAt(box, 10, 10));
    box.mouseDrag(zortest::mouseEventAt(box, 30, 12, juce::ModifierKeys::leftButtonModifier, true, { 10, 10 }));
    box.mouseUp(zortest::mouseEventAt(box, 30, 12, {}, true, { 10, 10 }));
    EXPECT_TRUE(box.isPopupActive());
    // A press, drag and release opens exactly one popup, so there is a single modal component.
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
}

TEST_F(SpeakerBox, ClickOnTheTextOpensThePopupThroughTheLabel)
{
    auto& label = *box.getLabel();
    box.mouseDown(zortest::mouseEventAt(label, 5, 5));   // the label forwards its mouse events
    EXPECT_TRUE(box.isPopupActive());
    zortest::dismissPopups();

    // A disabled box ignores the press and release.
    box.setEnabled(false);
    box.mouseDown(zortest::mouseEventAt(box, 5, 5));
    box.mouseUp(zortest::mouseEventAt(box, 5, 5));
    EXPECT_FALSE(box.isPopupActive());
}

TEST_F(SpeakerBox, ListenersAreToldLastAddedFirst)
{
    Recorder b(&log, "B");
    Recorder c(&log, "C");
    box.addListener(&b);
    box.addListener(&c);
    // A listener added twice, or a null one, changes nothing, so the log holds each of the three
    // names once.
    box.addListener(&b);        // already there
    box.addListener(nullptr);
    box.setSelectedId(2, juce::sendNotificationAsync);
    zortest::pumpMessages();
    // Listeners are called in reverse order of adding.
    EXPECT_EQ(log, (std::vector<std::string> { "C", "B", "A" }));
}

TEST_F(SpeakerBox, SelectionNotifiesAsTheCallerAsks)
{
    box.setSelectedId(1, juce::dontSendNotification);
    EXPECT_EQ(box.getText(), "FL");
    EXPECT_EQ(box.getSelectedId(), 1);
    zortest::pumpMessages();
    EXPECT_EQ(listener.calls, 0);

    box.setSelectedId(3, juce::sendNotificationAsync);
    EXPECT_EQ(listener.calls, 0);               // not yet: delivered by the message loop
    zortest::pumpMessages();
    EXPECT_EQ(listener.calls, 1);

    // Selecting the id that is already shown sends nothing. Selecting another index sends a
    // synchronous call at once.
    box.setSelectedId(3, juce::sendNotificationSync);   // same id, same text: nothing
    box.setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(listener.calls, 2);
    EXPECT_EQ(box.getSelectedItemIndex(), 1);

    // Ticking FL as well changes the text, so no single item counts as selected any more.
    box.setItemTicked(1, true);                 // the text no longer shows the selected item
    EXPECT_EQ(box.getSelectedId(), 0);
    EXPECT_EQ(box.getSelectedItemIndex(), -1);

    box.setSelectedId(42, juce::dontSendNotification);  // no such item: empties the label
    EXPECT_EQ(box.getText(), "");
}

TEST_F(SpeakerBox, ReturnOpensThePopupAndArrowsMoveTheSelectionWhileItIsOpen)
{
    // With the popup closed, arrow keys and Shift+Return are not consumed; plain Return opens the
    // popup.
    EXPECT_FALSE(box.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));   // closed: not used
    EXPECT_FALSE(box.keyPressed(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(box.isPopupActive());
    EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    ASSERT_TRUE(box.isPopupActive());

    box.setItemEnabled(2, false);
    // While the popup is open, arrows move the selection over enabled items only. Right selects FL
    // first, down skips the disabled FR to SUB and stops there, and up returns to FL.
    EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::rightKey)));
    EXPECT_EQ(box.getSelectedId(), 1);
    EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(box.getSelectedId(), 3);          // FR is disabled
    EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));   // nothing after SUB
    EXPECT_EQ(box.getSelectedId(), 3);
    EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_EQ(box.getSelectedId(), 1);
    EXPECT_EQ(listener.calls, 0);
    zortest::pumpMessages();
    // The three moves produce a single listener call, delivered when messages are pumped.
    EXPECT_EQ(listener.calls, 1);               // coalesced into one asynchronous message
}

TEST(MultiselectComboBoxListener, DeletingTheBoxInAListenerStopsTheCalls)
{
    auto box = std::make_unique<MultiselectComboBox>();
    box->addItem("FL", 1);
    Recorder first(nullptr, "first");
    Recorder second(nullptr, "second");
    box->addListener(&first);
    box->addListener(&second);                  // told first
    // "second" was added last, so it is called first. Deleting the box inside its callback must
    // stop "first" from being called.
    second.action = [&box](MultiselectComboBox*) { box.reset(); };
    box->setSelectedId(1, juce::sendNotificationAsync);
    zortest::pumpMessages();
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(box, nullptr);
}
