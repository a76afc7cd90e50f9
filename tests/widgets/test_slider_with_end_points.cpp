// The slider that shows its own texts at the ends of its range.
#include <gtest/gtest.h>

#include "SliderWithEndPoints.h"
#include "widget_test_util.h"

TEST(SliderWithEndPoints, EndTextsShownAndAcceptedInAnyCase)
{
    // A null text means that end gets no text; text is what getTextFromValue should give for value
    // on a 0 to 10 range in steps of 0.1.
    struct Case { const char* start; const char* end; double value; const char* text; };
    const Case cases[] = {
        { "OFF", nullptr, 0, "OFF" },
        { "OFF", nullptr, -1, "OFF" },
        { "OFF", nullptr, 0.1, "0.1 dB" },
        { "OFF", nullptr, 10, "10.0 dB" },
        { "Off", "Full", 10, "Full" },
        { nullptr, "Full", 0, "0.0 dB" },
        { nullptr, nullptr, 0, "0.0 dB" },
    };
    for (auto& c : cases)
    {
        SliderWithEndPoints s("level");
        s.setRange(0, 10, 0.1);
        s.setTextValueSuffix(" dB");
        juce::String start(c.start), end(c.end);
        s.setStartText(c.start != nullptr ? &start : nullptr);
        s.setEndText(c.end != nullptr ? &end : nullptr);
        EXPECT_EQ(s.getTextFromValue(c.value), juce::String(c.text)) << c.value;
    }

    // typed is the text given to getValueFromText and value is what it should return; end texts
    // match in any letter case.
    struct Parse { const char* start; const char* end; const char* typed; double value; };
    const Parse parses[] = {
        { "OFF", nullptr, "off", 0 },
        { "OFF", nullptr, "oFf", 0 },
        { "OFF", nullptr, "OFF ", 0 },            // the whole text must match: reads as a number
        { "OFF", nullptr, "7.5 dB", 7.5 },
        { "Off", "Full", "full", 10 },
        { "Off", "Full", "FULL", 10 },
        { nullptr, nullptr, "off", 0 },
    };
    for (auto& p : parses)
    {
        SliderWithEndPoints s("level");
        s.setRange(0, 10, 0.1);
        s.setTextValueSuffix(" dB");
        juce::String start(p.start), end(p.end);
        s.setStartText(p.start != nullptr ? &start : nullptr);
        s.setEndText(p.end != nullptr ? &end : nullptr);
        EXPECT_DOUBLE_EQ(s.getValueFromText(p.typed), p.value) << p.typed;
    }
}

TEST(SliderWithEndPoints, TextBoxFollowsTheEndTextsAndTypedTextsSetTheEnds)
{
    SliderWithEndPoints s("level");
    s.setSliderStyle(juce::Slider::LinearHorizontal);
    s.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 60, 20);
    s.setRange(0, 100, 1);
    s.setBounds(0, 0, 240, 24);
    juce::String off("Off"), full("Full");
    s.setStartText(&off);
    s.setEndText(&full);
    s.setValue(0, juce::dontSendNotification);
    // The text box is looked for among the slider's children; the last Label found is the one
    // used.
    auto* box = dynamic_cast<juce::Label*>(s.getChildComponent(0) == nullptr ? nullptr : s.getChildComponent(0));
    for (auto* child : s.getChildren())
        if (auto* l = dynamic_cast<juce::Label*>(child))
            box = l;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getText(), "Off");
    zortest::saveSnapshotOnBackground(s, "slider_with_end_points");

    s.setStartText(nullptr);                     // the minimum shows its number again
    // With an interval of 1 the number shows without decimals.
    EXPECT_EQ(box->getText(), "0");

    s.setValue(50, juce::dontSendNotification);
    // Typing the end text in another case moves the value to the maximum, and the box then shows
    // the end text as it was set.
    box->setText("FULL", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(s.getValue(), 100);
    EXPECT_EQ(box->getText(), "Full");
}
