/*
 * Builds the range control from a framework two-thumb slider and two editable number fields, and
 * keeps the three in step. A thumb drag goes through snapValue, which asks the pure coupleThumbs
 * rule where both thumbs land and moves the other thumb without notification. The slider's change
 * then reaches sliderValueChanged, which copies both thumb values into the fields, and typing in a
 * field goes the other way through labelTextChanged. setMinValueRange and setMaxValueRange limit
 * themselves to the slider's current bounds, so setRange belongs before them.
 */
#include "DoubleSlider.h"

#include <algorithm>

DoubleSlider::SnappingSlider::SnappingSlider(DoubleSlider& o)
    : juce::Slider(juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox), owner(&o)
{
}

DoubleSlider::Coupling DoubleSlider::coupleThumbs(int thumb, double value, const ValueRange& minRange,
                                                  const ValueRange& maxRange, double d,
                                                  double currentMin, double currentMax)
{
    // Thumbs other than 1 and 2 get their value back unclamped and push nothing.
    Coupling c { value, false, 0.0 };
    if (thumb == 1)
    {
        c.value = std::min(std::max(value, minRange.lower), minRange.upper);
        // Gap rule first, then ratio rule; e.g. d = -2, current maximum 10 and the minimum dragged
        // to 6: 6 > 10 / 2, so the maximum is pushed to 12.
        if (d > 0.0 && c.value > currentMax - d)
            c = { c.value, true, c.value + d };
        else if (d < -1.0 && c.value > currentMax / -d)
            c = { c.value, true, c.value * -d };
    }
    else if (thumb == 2)
    {
        c.value = std::min(std::max(value, maxRange.lower), maxRange.upper);
        // Mirror of the minimum case: with d = 3 and current minimum 5, a maximum dragged to 7
        // pushes the minimum to 4.
        if (d > 0.0 && c.value < currentMin + d)
            c = { c.value, true, c.value - d };
        else if (d < -1.0 && c.value < currentMin * -d)
            c = { c.value, true, c.value / -d };
    }
    return c;
}

double DoubleSlider::SnappingSlider::snapValue(double attemptedValue, DragMode dragMode)
{
    // Values set from code or from the fields pass unchanged; the coupling applies only to a drag.
    if (dragMode == notDragging)
        return attemptedValue;
    const int thumb = getThumbBeingDragged();
    auto c = coupleThumbs(thumb, attemptedValue, owner->minValueRange, owner->maxValueRange,
                          owner->minimumDistance, getMinValue(), getMaxValue());
    // The other thumb moves without notification or nudging before the framework stores the
    // dragged value; sliderValueChanged reads both values when the dragged thumb's change arrives.
    if (c.pushOther)
    {
        if (thumb == 1)
            setMaxValue(c.otherValue, juce::dontSendNotification, false);
        else
            setMinValue(c.otherValue, juce::dontSendNotification, false);
    }
    return c.value;
}

static void setUpField(LabelValue& field, DoubleSlider& owner)
{
    field.setJustificationType(juce::Justification::centred);
    // Editable on a single click, and losing focus keeps the typed text; the owner as listener
    // forwards it to the slider.
    field.setEditable(true, false, false);
    field.addListener(&owner);
    field.setSize(64, 20);
}

DoubleSlider::DoubleSlider()
    : slider(std::make_unique<SnappingSlider>(*this)),
      minLabel(std::make_unique<LabelValue>("", "", "")),
      maxLabel(std::make_unique<LabelValue>("", "", ""))
{
    setUpField(*minLabel, *this);
    setUpField(*maxLabel, *this);
    // The owner listens to its own inner slider so the fields follow the thumbs.
    slider->addListener(this);
    addAndMakeVisible(*slider);
    addAndMakeVisible(*minLabel);
    addAndMakeVisible(*maxLabel);
}

DoubleSlider::~DoubleSlider()
{
    minLabel.reset();
    maxLabel.reset();
    slider.reset();
}

void DoubleSlider::setRange(double minimum, double maximum)
{
    // Only narrows: each value range becomes its intersection with the new limits, e.g. [0, 1]
    // under setRange(0.2, 5) becomes [0.2, 1].
    for (auto* r : { &minValueRange, &maxValueRange })
    {
        r->lower = std::max(r->lower, minimum);
        r->upper = std::min(r->upper, maximum);
    }
    minLabel->setRange(minValueRange.lower, minValueRange.upper, minValueRange.interval, minValueRange.displayScale);
    maxLabel->setRange(maxValueRange.lower, maxValueRange.upper, maxValueRange.interval, maxValueRange.displayScale);
    // Interval 0 means the slider itself does not snap.
    slider->setRange(minimum, maximum, 0.0);
}

static DoubleSlider::ValueRange limitedRange(const juce::Slider& s, double lower, double upper,
                                             double interval, double displayScale)
{
    // Clamped against the slider's current limits; the interval is capped at the span, e.g.
    // interval 30 on a 0..20 range becomes 20.
    lower = std::max(lower, s.getMinimum());
    upper = std::min(upper, s.getMaximum());
    interval = std::min(interval, upper - lower);
    return { lower, upper, interval, displayScale };
}

void DoubleSlider::setMinValueRange(double lower, double upper, double interval, double displayScale)
{
    minValueRange = limitedRange(*slider, lower, upper, interval, displayScale);
    minLabel->setRange(minValueRange.lower, minValueRange.upper, minValueRange.interval, minValueRange.displayScale);
}

void DoubleSlider::setMaxValueRange(double lower, double upper, double interval, double displayScale)
{
    maxValueRange = limitedRange(*slider, lower, upper, interval, displayScale);
    maxLabel->setRange(maxValueRange.lower, maxValueRange.upper, maxValueRange.interval, maxValueRange.displayScale);
}

void DoubleSlider::setMinAndMaxValues(double minValue, double maxValue)
{
    // The fields are set directly because the slider change below sends no notification, so
    // sliderValueChanged does not run.
    minLabel->setValue(minValue);
    maxLabel->setValue(maxValue);
    slider->setMinAndMaxValues(minValue, maxValue, juce::dontSendNotification);
}

void DoubleSlider::setSkewFactor(double factor)
{
    slider->setSkewFactor(factor, false);
}

void DoubleSlider::setMinimumDistance(double distance)
{
    // Takes effect at the next drag; thumbs already closer than this stay where they are.
    minimumDistance = distance;
}

void DoubleSlider::addListener(juce::Slider::Listener* listener)
{
    // External listeners join the inner slider, so callbacks carry its pointer; isInnerSlider
    // tells it apart.
    if (listener != nullptr)
        slider->addListener(listener);
}

void DoubleSlider::setMinSuffix(const juce::String& text) { minLabel->setSuffix(text); }
void DoubleSlider::setMaxSuffix(const juce::String& text) { maxLabel->setSuffix(text); }

int DoubleSlider::getThumbBeingDragged() const { return slider->getThumbBeingDragged(); }

bool DoubleSlider::isInnerSlider(const juce::Slider* s) const { return s == slider.get(); }

void DoubleSlider::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    // Fields are at most fieldWidth x fieldHeight and centred vertically; the width is capped at
    // half of W - 30 so the slider keeps about 30 pixels, e.g. W = 100 gives 35-pixel fields and a
    // 30-pixel slider.
    int h = std::min(H, fieldHeight);
    if (h < 1)
        h = 0;
    const int y = (H - h) / 2;
    int w = std::min((W - 30) / 2, fieldWidth);
    if (w < 1)
        w = 0;
    minLabel->setBounds(0, y, w, h);
    slider->setBounds(w, 0, W - 2 * w, H);
    maxLabel->setBounds(W - w, y, w, h);
}

void DoubleSlider::sliderValueChanged(juce::Slider* s)
{
    if (s != slider.get())
        return;
    minLabel->setValue(slider->getMinValue());
    maxLabel->setValue(slider->getMaxValue());
}

void DoubleSlider::labelTextChanged(juce::Label* l)
{
    // A typed value skips the drag coupling; nudging lets the framework move the other thumb if
    // the two would cross, and the async notification then brings both fields up to date.
    if (l == minLabel.get())
        slider->setMinValue(minLabel->getValue(), juce::sendNotificationAsync, true);
    else if (l == maxLabel.get())
        slider->setMaxValue(maxLabel->getValue(), juce::sendNotificationAsync, true);
}
