// The cell components of the Inputs page: each holds the page and the row it
// shows, owns one control and writes that control's field of the page's
// working copy before the page sends the input.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZorInputsComponent;

/** Base of every cell: the page, the row, and the refresh from the page's copy. */
class ZorInputCell : public juce::Component
{
public:
    ZorInputCell(ZorInputsComponent& page, int row) : page(page), row(row) {}
    virtual void refresh(int newRow) = 0;
    int getRow() const { return row; }

protected:
    ZorInputsComponent& page;
    int row;
};

class HideComponent : public ZorInputCell, public juce::Button::Listener
{
public:
    HideComponent(ZorInputsComponent& page, int row);
    void refresh(int newRow) override;
    void resized() override;
    void buttonClicked(juce::Button*) override;
    juce::ToggleButton toggle;
};

class LabelComponent : public ZorInputCell, public juce::Label::Listener
{
public:
    LabelComponent(ZorInputsComponent& page, int row);
    void refresh(int newRow) override;
    void resized() override;
    void labelTextChanged(juce::Label*) override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;
    juce::Label label;

private:
    void takeLookColours();
};

class PhysicalInputComponent : public ZorInputCell, public juce::ComboBox::Listener
{
public:
    PhysicalInputComponent(ZorInputsComponent& page, int row);
    ~PhysicalInputComponent() override;
    void refresh(int newRow) override;
    void resized() override;
    void comboBoxChanged(juce::ComboBox*) override;
    juce::ComboBox combo;
};

class HDMIOutputComponent : public ZorInputCell, public juce::ComboBox::Listener
{
public:
    HDMIOutputComponent(ZorInputsComponent& page, int row);
    ~HDMIOutputComponent() override;
    void refresh(int newRow) override;
    void resized() override;
    void comboBoxChanged(juce::ComboBox*) override;
    juce::ComboBox combo;
};

class PresetComponent : public ZorInputCell, public juce::ComboBox::Listener
{
public:
    PresetComponent(ZorInputsComponent& page, int row);
    ~PresetComponent() override;
    void refresh(int newRow) override;
    void resized() override;
    void comboBoxChanged(juce::ComboBox*) override;
    juce::ComboBox combo;
};

class SliderComponent : public ZorInputCell, public juce::Slider::Listener
{
public:
    enum Kind { delay, gain };
    SliderComponent(ZorInputsComponent& page, int row, Kind kind);
    void refresh(int newRow) override;
    void resized() override;
    void sliderValueChanged(juce::Slider*) override;
    const Kind kind;
    juce::Slider slider;

private:
    int shownRow = -1; // the row whose value the slider last showed
};
