// A range control: a two-thumb slider between two editable number fields, one
// for the lower and one for the upper end of a range. Each thumb keeps inside
// a value range of its own; while the user drags, the other thumb is pushed so
// that a minimum distance (minimumDistance > 0) or a minimum ratio
// max / min of -minimumDistance (minimumDistance < -1) holds.
#pragma once

#include "LabelValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

class DoubleSlider : public juce::Component,
                     public juce::Label::Listener,
                     public juce::Slider::Listener
{
public:
    struct ValueRange
    {
        double lower = 0.0;
        double upper = 1.0;
        double interval = 0.0;
        double displayScale = 1.0;
    };

    /** The inner two-thumb slider; it only adds the thumb coupling to a framework slider. */
    class SnappingSlider : public juce::Slider
    {
    public:
        explicit SnappingSlider(DoubleSlider& owner);
        double snapValue(double attemptedValue, DragMode dragMode) override;

    private:
        DoubleSlider* owner;
    };

    /** Where a drag of one thumb leaves both thumbs. */
    struct Coupling
    {
        double value;       // the dragged thumb's value
        bool pushOther;     // the other thumb must move
        double otherValue;  // ... to this value
    };

    /** Pure coupling rule: thumb 1 = minimum, 2 = maximum, anything else leaves the value as it is. */
    static Coupling coupleThumbs(int thumb, double value, const ValueRange& minRange,
                                 const ValueRange& maxRange, double minimumDistance,
                                 double currentMin, double currentMax);

    DoubleSlider();
    ~DoubleSlider() override;

    /** Sets the slider's limits and narrows both value ranges to them. */
    void setRange(double minimum, double maximum);
    /** Range, snapping interval and display scale of the minimum thumb and field (limited to the slider's range). */
    void setMinValueRange(double lower, double upper, double interval, double displayScale);
    /** The same for the maximum thumb and field. */
    void setMaxValueRange(double lower, double upper, double interval, double displayScale);
    /** Moves thumbs and fields; no slider listener hears of it. */
    void setMinAndMaxValues(double minValue, double maxValue);
    void setSkewFactor(double factor);
    /** > 0: smallest gap; < -1: smallest ratio of -distance; -1..0: no coupling. */
    void setMinimumDistance(double distance);
    /** Listens to the inner slider (value changes, drag start and end). */
    void addListener(juce::Slider::Listener* listener);
    void setMinSuffix(const juce::String& text);
    void setMaxSuffix(const juce::String& text);
    /** -1 none, 1 minimum, 2 maximum. */
    int getThumbBeingDragged() const;
    bool isInnerSlider(const juce::Slider* s) const;

    const ValueRange& getMinValueRange() const { return minValueRange; }
    const ValueRange& getMaxValueRange() const { return maxValueRange; }
    double getMinimumDistance() const { return minimumDistance; }

    void resized() override;
    void sliderValueChanged(juce::Slider* s) override;
    void labelTextChanged(juce::Label* l) override;

    ValueRange minValueRange;
    ValueRange maxValueRange;
    double minimumDistance = -0.5;
    int fieldWidth = 64;
    int fieldHeight = 20;
    std::unique_ptr<SnappingSlider> slider;
    std::unique_ptr<LabelValue> minLabel;
    std::unique_ptr<LabelValue> maxLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DoubleSlider)
};
