// Building blocks of the Testing page's fixed-layout panels: each child is
// created with its settings and bounds, added as a visible child of its panel
// and owned through one owning pointer in the panel's list, in the order of
// creation. The panel releases the list in that same order.
#pragma once

#include "widgets/MultiselectComboBox.h"
#include "widgets/SliderWithEndPoints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace panelkit {

// Builds a plain font of the given point size and asks for the "Regular" typeface style; label()
// uses it with a default of 15 points.
inline juce::Font regularFont(float points)
{
    return juce::Font(points, juce::Font::plain).withTypefaceStyle("Regular");
}

// The children of one panel, owned in the order of creation.
class Children
{
public:
    // Keeps a reference to the panel that receives each child in add(); the panel must still exist
    // whenever add() is called.
    explicit Children(juce::Component& p) : panel(p) {}
    ~Children() { releaseInOrder(); }

    // Copying is disabled so that one list owns each child and adds it to a single panel.
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    template <typename T>
    T* add(std::unique_ptr<T> child, int x, int y, int w, int h)
    {
        // Takes the raw pointer before the move, because the unique_ptr is empty afterwards. The
        // pointer stays usable until releaseInOrder() deletes the child.
        T* raw = child.get();
        list.push_back(std::move(child));
        // Makes the child a visible child of the panel before giving it bounds, so the bounds are
        // in the panel's coordinates.
        panel.addAndMakeVisible(raw);
        raw->setBounds(x, y, w, h);
        return raw;
    }

    // Deletes the children, first created first.
    void releaseInOrder()
    {
        // Resets each pointer in list order, because clear() alone does not promise an order of
        // destruction. Resetting first deletes the first-created child first.
        for (auto& child : list)
            child.reset();
        // After this, size() is 0, so the second call from the destructor finds nothing to delete.
        list.clear();
    }

    int size() const { return static_cast<int>(list.size()); }
    // Does no range check, so i must be between 0 and size() - 1.
    juce::Component* at(int i) const { return list[static_cast<size_t>(i)].get(); }

    juce::GroupComponent* group(const char* title, int x, int y, int w, int h)
    {
        auto* g = add(std::make_unique<juce::GroupComponent>("group", juce::String::fromUTF8(title)), x, y, w, h);
        // Places the group's title at the left edge of its frame.
        g->setTextLabelPosition(juce::Justification::centredLeft);
        return g;
    }

    juce::Label* label(const char* name, const char* text, int x, int y, int w, int h, float points = 15.0f,
                       juce::Justification just = juce::Justification::centredRight)
    {
        auto* l = add(std::make_unique<juce::Label>(name, juce::String::fromUTF8(text)), x, y, w, h);
        l->setFont(regularFont(points));
        l->setJustificationType(just);
        // The label cannot be edited by single click or double click.
        l->setEditable(false, false, false);
        // Editing colours are still set: black text on a fully transparent background.
        l->setColour(juce::Label::textWhenEditingColourId, juce::Colour(0xff000000));
        l->setColour(juce::Label::backgroundWhenEditingColourId, juce::Colour(0x00000000));
        return l;
    }

    // Shared by slider() and endSlider(). The text box sits to the right, is 20 px high and can be
    // edited. A null suffix adds no suffix, and a null listener registers no listener.
    static void setUp(juce::Slider& s, double min, double max, double interval, const char* suffix, int textBoxWidth,
                      juce::Slider::Listener* listener)
    {
        s.setSliderStyle(juce::Slider::LinearHorizontal);
        s.setTextBoxStyle(juce::Slider::TextBoxRight, false, textBoxWidth, 20);
        s.setTextBoxIsEditable(true);
        // With an interval, values snap to steps. For example, a range of 0 to 10 with an interval
        // of 0.5 gives 21 possible positions.
        s.setRange(min, max, interval);
        if (suffix != nullptr)
            s.setTextValueSuffix(juce::String::fromUTF8(suffix));
        if (listener != nullptr)
            s.addListener(listener);
    }

    juce::Slider* slider(const char* name, double min, double max, double interval, const char* suffix,
                         juce::Slider::Listener* listener, int x, int y, int w, int h, int textBoxWidth = 60)
    {
        auto* s = add(std::make_unique<juce::Slider>(name), x, y, w, h);
        setUp(*s, min, max, interval, suffix, textBoxWidth, listener);
        return s;
    }

    SliderWithEndPoints* endSlider(const char* name, double min, double max, double interval, const char* suffix,
                                   juce::Slider::Listener* listener, int x, int y, int w, int h,
                                   int textBoxWidth = 60)
    {
        auto* s = add(std::make_unique<SliderWithEndPoints>(name), x, y, w, h);
        setUp(*s, min, max, interval, suffix, textBoxWidth, listener);
        return s;
    }

    juce::ToggleButton* toggle(const char* name, const char* text, juce::Button::Listener* listener, int x, int y,
                               int w, int h)
    {
        auto* b = add(std::make_unique<juce::ToggleButton>(name), x, y, w, h);
        b->setButtonText(juce::String::fromUTF8(text));
        if (listener != nullptr)
            b->addListener(listener);
        return b;
    }

    juce::ComboBox* combo(const char* name, juce::ComboBox::Listener* listener, int x, int y, int w, int h)
    {
        auto* c = add(std::make_unique<juce::ComboBox>(name), x, y, w, h);
        c->setEditableText(false);
        c->setJustificationType(juce::Justification::centredLeft);
        // Shows empty text when nothing is selected, and "(no choices)" when the box has no items.
        c->setTextWhenNothingSelected({});
        c->setTextWhenNoChoicesAvailable("(no choices)");
        if (listener != nullptr)
            c->addListener(listener);
        return c;
    }

    // A channel or loudspeaker selection: built without a name, then given
    // focus order 1 and its name; empty selections allowed.
    MultiselectComboBox* multi(const char* name, MultiselectComboBox::Listener* listener, int x, int y, int w,
                               int h)
    {
        // The box is built without a name, so the name is set afterwards.
        auto* m = add(std::make_unique<MultiselectComboBox>(), x, y, w, h);
        m->setExplicitFocusOrder(1);
        m->setName(name);
        // Allows the selection to stay empty when the user unticks every item.
        m->allowNoneTicked = true;
        if (listener != nullptr)
            m->addListener(listener);
        return m;
    }

private:
    juce::Component& panel;
    std::vector<std::unique_ptr<juce::Component>> list;
};

inline void setStartText(SliderWithEndPoints& s, const char* text)
{
    // Wraps the C string in a juce::String, because setStartText takes a pointer to a String. The
    // string exists only for the length of this call.
    const juce::String t(text);
    s.setStartText(&t);
}

inline void setEndText(SliderWithEndPoints& s, const char* text)
{
    // Works like setStartText, but for the slider's end text.
    const juce::String t(text);
    s.setEndText(&t);
}

}  // namespace panelkit
