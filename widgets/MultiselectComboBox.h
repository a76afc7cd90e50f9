// A box that looks like a combo box but keeps any number of its items ticked.
// Its popup lists the items with ticks; choosing an item flips that item's
// tick and closes the popup. The box's text lists the ticked items. Listeners
// are told of popup choices asynchronously, on the message thread, and never
// of ticks set by the program. Item ids are never 0.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class MultiselectComboBox : public juce::Component,
                            public juce::SettableTooltipClient,
                            public juce::Label::Listener,
                            public juce::Value::Listener,
                            public juce::AsyncUpdater
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The box's ticks or selection changed (delivered asynchronously). */
        virtual void multiselectComboBoxChanged(MultiselectComboBox* box) = 0;
    };

    struct Item
    {
        enum Flags { enabled = 1, heading = 2, ticked = 4 };
        juce::String text;
        int id = 0;
        int flags = 0;
        bool isSeparator() const { return text.isEmpty(); }
        bool isReal() const { return text.isNotEmpty() && (flags & heading) == 0; }
    };

    /** How the box's text is built from the ticked items. */
    enum class TextFormat
    {
        joinedTexts,        // whole texts joined by ", "  ("FL, SUB")
        firstTenCharacters  // first 10 characters of each text, each followed by one blank
    };

    explicit MultiselectComboBox(const juce::String& componentName = {});
    ~MultiselectComboBox() override;

    /** Appends an enabled, unticked item; ignored for an empty text or id 0. No message. */
    void addItem(const juce::String& text, int id);
    /** Removes all items; selects nothing (unless the label is editable). No message. */
    void clear();
    void setItemEnabled(int id, bool enabled);
    bool isItemEnabled(int id) const;
    /** Sets or clears an item's tick and rebuilds the text; sends no message. */
    void setItemTicked(int id, bool ticked);
    bool isItemTicked(int id) const;
    /** Rebuilds the text from the ticked items (without label notification). */
    void updateText();
    /** Chooses how updateText builds the text; takes effect at the next updateText. */
    void setTextFormat(TextFormat format) { textFormat = format; }

    int getNumItems() const;
    juce::String getItemText(int index) const;
    int getItemId(int index) const;
    int indexOfItemId(int id) const;

    int getSelectedId() const;
    int getSelectedItemIndex() const;
    void setSelectedId(int id, juce::NotificationType notification = juce::sendNotificationAsync);
    void setSelectedItemIndex(int index, juce::NotificationType notification = juce::sendNotificationAsync);
    juce::String getText() const;
    void setTextWhenNothingSelected(const juce::String& text) { textWhenNothingSelected = text; repaint(); }

    void setTooltip(const juce::String& text) override;
    /** Adds a listener (null and duplicates ignored); the last added is told first. */
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    /** Opens the popup (does nothing while it is open). */
    virtual void showPopup();
    bool isPopupActive() const { return menuActive; }

    /** Item height of the popup for a box of the given height: 12..24 pixels. */
    static int popupItemHeight(int boxHeight);

    juce::Label* getLabel() const { return label.get(); }

    /** When false, the popup cannot untick the last ticked item. */
    bool allowNoneTicked = true;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusGained(FocusChangeType) override;
    void focusLost(FocusChangeType) override;
    void enablementChanged() override;
    void colourChanged() override;
    void lookAndFeelChanged() override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    void labelTextChanged(juce::Label* l) override;
    void valueChanged(juce::Value& v) override;
    void handleAsyncUpdate() override;

private:
    Item* findItem(int id);
    const Item* findItem(int id) const;
    const Item* realItemAt(int index) const;
    void popupFinished(int result);
    void nudgeSelectedItem(int delta);
    void sendChange(juce::NotificationType notification);

    std::vector<Item> items;
    juce::Value currentId;
    int lastCurrentId = 0;
    bool isButtonDown = false;
    bool separatorPending = false;
    bool menuActive = false;
    juce::Array<Listener*> listeners;
    std::unique_ptr<juce::Label> label;
    juce::String textWhenNothingSelected;
    juce::String noChoicesMessage;
    TextFormat textFormat = TextFormat::joinedTexts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultiselectComboBox)
};
