/*
 * Runs the noise playback and auralization panel: it builds its own children, mirrors the engine's
 * project image into them, and writes each edit into engine.projectImage.noise before apply pushes
 * that whole block to the engine. updateFromParameters refills lists and values and ends in
 * updateControlStates, which enables controls by mode, playing state and toggles. Microphone and
 * preset changes stop playback, reprepare auralization and restart it. A 200 ms meter timer shows
 * tracker angles and renderer levels while noise plays, and tracker callbacks set the head
 * orientation and request a repaint through an atomic flag and a one-shot timer.
 */
#include "NoiseComponent.h"

#include "spatial/headtracker.h"
#include "ui/NumberText.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

// The factor orientationAngles applies to each tracker angle before it reaches the engine.
constexpr float radiansToDegrees = 57.29578f;

// Colours a label uses while its text is being edited; shared by plain labels and the editable
// value fields.
void setEditorColours(juce::Label& label)
{
    label.setColour(juce::Label::textWhenEditingColourId, juce::Colour(0xff000000));
    label.setColour(juce::Label::backgroundWhenEditingColourId, juce::Colour(0x00000000));
}

juce::Font regularFont(float points)
{
    return juce::Font(points, juce::Font::plain).withTypefaceStyle("Regular");
}

// Sets one enabled state on every component of an inline list, as used throughout
// updateControlStates.
void enable(std::initializer_list<juce::Component*> components, bool on)
{
    for (juce::Component* c : components)
        c->setEnabled(on);
}

// The meters of the engine's loudspeaker renderer: peak, first and second
// gain of each stage; false while the renderer is not set up.
bool readRendererLevels(QLYDelegate& e, float out[2][3])
{
    // Every level starts as NaN, so a call that fills nothing is caught by the first peak still
    // being NaN.
    QLYDelegate::RendererLevels levels;
    for (auto& stage : levels.stage)
        for (float& v : stage)
            v = std::numeric_limits<float>::quiet_NaN();
    e.getRendererLevels(levels);
    if (std::isnan(levels.stage[0][0]))
        return false;
    // Of each stage's values, indices 0, 2 and 3 are kept and index 1 is skipped: a stage {p, x,
    // g1, g2} becomes {p, g1, g2}.
    for (int k = 0; k < 2; ++k) {
        out[k][0] = levels.stage[k][0];
        out[k][1] = levels.stage[k][2];
        out[k][2] = levels.stage[k][3];
    }
    return true;
}

}  // namespace

// ---- Construction --------------------------------------------------------------------

juce::Label* NoiseComponent::addLabel(const char* name, const char* text, int x, int y, int w, int h, float points,
                                      juce::Justification just)
{
    // own takes the unique_ptr and hands back the raw pointer used below; labels made here are not
    // editable, unlike the fields from addValue.
    auto* l = own(std::make_unique<juce::Label>(name, juce::String::fromUTF8(text)));
    l->setFont(regularFont(points));
    l->setJustificationType(just);
    l->setEditable(false, false, false);
    setEditorColours(*l);
    l->setBounds(x, y, w, h);
    return l;
}

juce::ToggleButton* NoiseComponent::addToggle(const char* name, const char* text, int x, int y, int w, int h)
{
    auto* b = own(std::make_unique<juce::ToggleButton>(name));
    b->setButtonText(text);
    b->addListener(this);
    b->setBounds(x, y, w, h);
    return b;
}

juce::ComboBox* NoiseComponent::addCombo(const char* name, int x, int y, int w, int h)
{
    auto* c = own(std::make_unique<juce::ComboBox>(name));
    // A fixed-choice list with empty text while nothing is selected, which updateFromParameters
    // relies on when it selects id 0 for an unlisted mic or preset.
    c->setEditableText(false);
    c->setJustificationType(juce::Justification::centredLeft);
    c->setTextWhenNothingSelected({});
    c->setTextWhenNoChoicesAvailable("(no choices)");
    c->addListener(this);
    c->setBounds(x, y, w, h);
    return c;
}

// Common setup for plain and end-point sliders: horizontal, an editable text box on the right 20
// pixels high, and this panel as listener so sliderValueChanged sees every change.
void NoiseComponent::setUpSlider(juce::Slider& s, double min, double max, double interval, const char* suffix, int x,
                                 int y, int w, int h, int textBoxWidth)
{
    s.setSliderStyle(juce::Slider::LinearHorizontal);
    s.setTextBoxStyle(juce::Slider::TextBoxRight, false, textBoxWidth, 20);
    s.setTextBoxIsEditable(true);
    s.setRange(min, max, interval);
    s.setTextValueSuffix(juce::String::fromUTF8(suffix));
    s.addListener(this);
    s.setBounds(x, y, w, h);
}

juce::Slider* NoiseComponent::addSlider(const char* name, double min, double max, double interval, const char* suffix,
                                        int x, int y, int w, int h, int textBoxWidth)
{
    auto* s = own(std::make_unique<juce::Slider>(name));
    setUpSlider(*s, min, max, interval, suffix, x, y, w, h, textBoxWidth);
    return s;
}

// End-point sliders all step by 1 and measure 200 by 24; with offAtStart the lowest value shows
// Off, which sliderValueChanged turns into -120 dB for gain and road noise.
SliderWithEndPoints* NoiseComponent::addEndPointSlider(double min, double max, const char* suffix, bool offAtStart,
                                                       int x, int y)
{
    auto* s = own(std::make_unique<SliderWithEndPoints>("slider"));
    setUpSlider(*s, min, max, 1.0, suffix, x, y, 200, 24);
    if (offAtStart) {
        const juce::String off("Off");
        s->setStartText(&off);
    }
    return s;
}

LabelValue* NoiseComponent::addValue(const char* initial, double min, double max, double interval, const char* suffix,
                                     int x, int y, int w, int h, float points, const char* name)
{
    // An editable numeric label: a single click starts editing, typed text reaches
    // labelTextChanged through the listener, and the initial text stands until a value is set.
    auto* v = own(std::make_unique<LabelValue>(name, initial, juce::String()));
    v->setFont(regularFont(points));
    v->setJustificationType(juce::Justification::centredLeft);
    v->setEditable(true, false, false);
    setEditorColours(*v);
    v->addListener(this);
    v->setExplicitFocusOrder(1);
    v->setBounds(x, y, w, h);
    v->setRange(min, max, interval, 1.0);
    v->setSuffix(suffix);
    return v;
}

// Children are made in a fixed order, and the debug check further down compares their count with
// numChildren.
NoiseComponent::NoiseComponent(QLYDelegate& e) : engine(e)
{
    const auto left = juce::Justification::centredLeft;
    const auto centred = juce::Justification::centred;
    Strip& s1 = strips[0];
    Strip& s2 = strips[1];

    micLCombo = addCombo("mic L combo box", 155, 61, 80, 24);
    referenceToggle = addToggle("reference toggle button", "Stereo Reference", 31, 141, 140, 24);
    micLLabel = addLabel("mic L label", "Ear Pos L", 71, 61, 80, 24);
    referenceGainSlider = addSlider("reference gain slider", -30.0, 10.0, 0.5, " dB", 183, 143, 225, 24);
    micRCombo = addCombo("mic R combo box", 275, 61, 80, 24);
    micRLabel = addLabel("mic R label", "R", 243, 61, 20, 24);
    bypassToggle = addToggle("hrtf bypass toggle button", "Bypass", 477, 65, 68, 20);
    micDelayLabel = addLabel("mic R delay label", "Mic R delay", 223, 93, 80, 24);
    presetCombo = addCombo("auralization combo box", 77, 21, 308, 24);
    presetCombo->setTooltip("Select auralization preset");
    for (int i = 1; i <= 4; ++i)
        presetCombo->addItem("Auralization " + juce::String(i), i);
    hrtfEqToggle = addToggle("hrtf eq toggle button", "Front/Back/Top/Bottom EQ", 477, 85, 196, 20);
    micDistLabel = addLabel("mic LR distance label", "Mic LR dist", 55, 93, 96, 24);
    trackingToggle = addToggle("tracking toggle button", "Head Tracking", 33, 245, 123, 24);
    rangeSlider = addSlider("range slider", 0.0, 180.0, 1.0, " deg", 203, 245, 200, 24);
    presetLabel = addLabel("preset label", "Preset", 25, 21, 50, 24, 15.0f, left);
    hrtfLabel = addLabel("hrtf label", "HRTF", 425, 62, 50, 24, 15.0f, left);
    tuningLabel = addLabel("tuning label", "Tuning", 147, 273, 56, 23, 13.0f);
    tuningSlider = addSlider("tuning slider", 0.0, 1.0, 0.1, "", 203, 273, 200, 23);
    comPortLabel = addLabel("com port", "COM port", 59, 303, 72, 19, 15.0f, left);
    // The serial port field takes whole numbers 0 to 65 and is the only control besides its label
    // left enabled in mode 0.
    comPortField = addValue("6", 0.0, 65.0, 1.0, "", 135, 303, 32, 19, 15.0f, "tracking port");
    trackerText[0] = addLabel("text Tracker 1", "0", 195, 303, 40, 19, 15.0f, left);
    trackerText[1] = addLabel("text Tracker 2", "0", 243, 303, 40, 19, 15.0f, left);
    trackerText[2] = addLabel("text Tracker 3", "0", 291, 303, 40, 19, 15.0f, left);
    // The room-response window is a two-thumb control; its ranges are set further down, from the
    // engine's longest impulse response.
    rirWindow = own(std::make_unique<DoubleSlider>());
    rirWindow->setName("Min/Max Freq");
    rirWindow->setBounds(513, 20, 240, 24);
    rirWindow->setExplicitFocusOrder(1);
    rirLabel = addLabel("label", "RIR Window", 425, 20, 84, 24, 15.0f, left);
    lsLabel = addLabel("label", "LS", 167, 188, 30, 20);
    lsGainField = addValue("-6.2 dB", -12.0, 12.0, 0.1, " dB", 208, 188, 60, 20);
    lsFreqField = addValue("105 Hz", 40.0, 500.0, 1.0, " Hz", 272, 188, 60, 20);
    hsLabel = addLabel("label", "HS", 167, 212, 30, 20);
    hsGainField = addValue("2.1 dB", -12.0, 12.0, 0.1, " dB", 208, 212, 60, 20);
    hsFreqField = addValue("2500 Hz", 1000.0, 10000.0, 10.0, " Hz", 272, 212, 60, 20);
    micDistField = addValue("200 mm", 0.0, 400.0, 1.0, " mm", 155, 93, 60, 24);
    // At 0 mm, the bottom of its range, the distance field shows a question mark instead of a
    // number.
    micDistField->setTextAtMinimum("?");
    micDelayField = addValue("-1.3 ms", -10.0, 10.0, 0.1, " ms", 307, 93, 60, 24);
    hpEqToggle = addToggle("toggle button", "Headphones EQ", 31, 186, 128, 24);
    rangeLabel = addLabel("range label", "Range", 155, 245, 48, 24, 13.0f);
    lrSwapToggle = addToggle("toggle button", "LR Swap", 477, 105, 80, 20);
    brirToggle = addToggle("toggle button", "BRIR", 477, 125, 60, 20);
    brirNrmToggle = addToggle("toggle button", "BRIR adv nrm", 477, 145, 116, 20);

    // Each strip gathers one subwoofer's switch, gain, delay, road noise, low-pass, compressor and
    // limiter fields and its meters, so later code can loop over both strips.
    s1.toggle = addToggle("tracking toggle button", "Subwoofer", 431, 174, 100, 24);
    s1.gain = addEndPointSlider(-21.0, 12.0, " dB", true, 499, 197);
    s1.gainLabel = addLabel("label", "Gain", 439, 196, 60, 24, 13.0f);
    s1.lowpassLabel = addLabel("label", "Lowpass", 471, 245, 80, 24, 13.0f);
    s1.ratioLabel = addLabel("label", "Compr Ratio", 471, 297, 80, 20, 13.0f);
    s1.ratio = addValue("3.0", 1.0, 9.0, 0.1, "", 567, 297, 50, 20, 13.0f);
    s1.cthrLabel = addLabel("label", "Compr Thr", 471, 273, 80, 20, 13.0f);
    s1.cthr = addValue("-20 dB", -80.0, 0.0, 1.0, " dB", 559, 273, 50, 20, 13.0f);
    s1.lthrLabel = addLabel("label", "Limiter Thr", 470, 321, 80, 20, 13.0f);
    s1.lthr = addValue("-20 dB", -80.0, 0.0, 1.0, " dB", 558, 321, 60, 20, 13.0f);
    s1.lowpass = addValue("60 Hz", 20.0, 200.0, 1.0, " Hz", 563, 247, 50, 20, 13.0f);

    s2.toggle = addToggle("tracking toggle button", "2nd Subwoofer", 728, 174, 145, 24);
    s2.gain = addEndPointSlider(-21.0, 12.0, " dB", true, 795, 197);
    s2.gainLabel = addLabel("label", "Gain", 735, 196, 60, 24, 13.0f);
    s2.lowpassLabel = addLabel("label", "Lowpass", 767, 245, 80, 24, 13.0f);
    s2.ratioLabel = addLabel("label", "Compr Ratio", 767, 297, 80, 20, 13.0f);
    s2.ratio = addValue("3.0", 1.0, 9.0, 0.1, "", 863, 297, 50, 20, 13.0f);
    s2.cthrLabel = addLabel("label", "Compr Thr", 767, 273, 80, 20, 13.0f);
    s2.cthr = addValue("-20 dB", -80.0, 0.0, 1.0, " dB", 855, 273, 50, 20, 13.0f);
    s2.lthrLabel = addLabel("label", "Limiter Thr", 766, 321, 80, 20, 13.0f);
    s2.lthr = addValue("-20 dB", -80.0, 0.0, 1.0, " dB", 854, 321, 60, 20, 13.0f);
    s2.lowpass = addValue("60 Hz", 20.0, 200.0, 1.0, " Hz", 859, 247, 50, 20, 13.0f);

    s1.road = addEndPointSlider(-13.0, 12.0, " dB", true, 499, 345);
    s1.roadLabel = addLabel("label", "Roadnoise", 436, 344, 68, 28, 13.0f);
    s2.road = addEndPointSlider(-13.0, 12.0, " dB", true, 799, 345);
    s2.roadLabel = addLabel("label", "Roadnoise", 736, 342, 68, 28, 13.0f);

    pitchLabel = addLabel("new label", "pitch", 751, 108, 40, 20);
    yawLabel = addLabel("new label", "yaw", 751, 87, 40, 20);
    rollLabel = addLabel("new label", "roll", 751, 128, 40, 20);
    // Rotation sliders cover -180 to 180 in whole steps with a 55-pixel text box; applyRotation
    // sends all three together.
    yawSlider = addSlider("volume slider", -180.0, 180.0, 1.0, "\xcb\x9a", 788, 90, 200, 20, 55);
    pitchSlider = addSlider("volume slider", -180.0, 180.0, 1.0, "\xcb\x9a", 788, 110, 200, 20, 55);
    rollSlider = addSlider("volume slider", -180.0, 180.0, 1.0, "\xcb\x9a", 788, 130, 200, 20, 55);
    rotationToggle = addToggle("toggle button", "Rotation", 728, 62, 100, 24);

    s1.peak = addLabel("label", "Peak: 0 dB", 536, 174, 96, 24, 13.0f, left);
    s2.peak = addLabel("label", "Peak: 0 dB", 861, 175, 96, 24, 13.0f, left);
    s1.gain1 = addLabel("label", "Gain: 0 dB", 616, 270, 96, 24, 13.0f, left);
    s2.gain1 = addLabel("label", "Gain: 0 dB", 916, 270, 96, 24, 13.0f, left);
    s1.gain2 = addLabel("label", "Gain: 0 dB", 616, 294, 96, 24, 13.0f, left);
    s2.gain2 = addLabel("label", "Gain: 0 dB", 916, 294, 96, 24, 13.0f, left);

    // Delays run -400 to 0 ms and get no Off text.
    s1.delay = addEndPointSlider(-400.0, 0.0, " ms", false, 499, 221);
    s1.delayLabel = addLabel("label", "Delay", 439, 220, 60, 24, 13.0f);
    s2.delay = addEndPointSlider(-400.0, 0.0, " ms", false, 795, 221);
    s2.delayLabel = addLabel("label", "Delay", 735, 220, 60, 24, 13.0f);

    trackerText[3] = addLabel("text Tracker 4", "0", 336, 303, 40, 19, 15.0f, left);
    trackerHeading = addLabel("tuning label", "yaw        pitch        roll        rate", 172, 320, 208, 23, 13.0f,
                              centred);
    // Debug-only check that every child above was made: the count must equal numChildren.
    jassert(children.size() == static_cast<size_t>(numChildren));

    // Never shown, and shown only while playing.
    for (juce::Component* c : {static_cast<juce::Component*>(lrSwapToggle), static_cast<juce::Component*>(brirToggle),
                               static_cast<juce::Component*>(brirNrmToggle)})
        c->setVisible(false);
    // The strip controls start hidden and nothing in this file shows them again; their three
    // meters are not in this list and are shown or hidden by updateFromParameters.
    for (Strip& s : strips)
        for (juce::Component* c : {static_cast<juce::Component*>(s.toggle), static_cast<juce::Component*>(s.gain),
                                   static_cast<juce::Component*>(s.delay), static_cast<juce::Component*>(s.road),
                                   static_cast<juce::Component*>(s.gainLabel), static_cast<juce::Component*>(s.delayLabel),
                                   static_cast<juce::Component*>(s.lowpassLabel),
                                   static_cast<juce::Component*>(s.ratioLabel), static_cast<juce::Component*>(s.cthrLabel),
                                   static_cast<juce::Component*>(s.lthrLabel), static_cast<juce::Component*>(s.roadLabel),
                                   static_cast<juce::Component*>(s.lowpass), static_cast<juce::Component*>(s.ratio),
                                   static_cast<juce::Component*>(s.cthr), static_cast<juce::Component*>(s.lthr)})
            c->setVisible(false);
    for (juce::Label* l : trackerText)
        l->setVisible(false);
    trackerHeading->setVisible(false);

    // The room-response window: up to the longest impulse response.
    const float irMax = engine.projectImage.main.ir_len_max_ms;
    // Both thumbs are bounded by ir_len_max_ms: the start may range from -20 to 300 ms, the end
    // from -19 ms to the maximum, and at least 1 ms must lie between them.
    rirWindow->setRange(-20.0, irMax);
    rirWindow->setMinValueRange(-20.0, 300.0, 0.1, 1.0);
    rirWindow->setMaxValueRange(-19.0, irMax, 0.1, 1.0);
    rirWindow->setMinSuffix(" ms");
    rirWindow->setMaxSuffix(" ms");
    rirWindow->addListener(this);
    rirWindow->setMinimumDistance(1.0);

    // Listener and engine registration come last, once every child and range exists.
    driver.addListener(this);
    setSize(1200, 500);
    engine.registerComponent(this);
}

NoiseComponent::~NoiseComponent()
{
    // The driver's listener cannot be removed: close its ports first, so that
    // no MIDI callback reaches a tab that is being taken apart.
    driver.disconnect();
    engine.unregisterComponent(this);
    // Both timers are stopped before the children are reset, so neither timer callback can reach a
    // child that is gone.
    stopTimer(meterTimer);
    stopTimer(repaintTimer);
    for (auto& child : children)
        child.reset();
}

void NoiseComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff333333));
}

// ---- Refresh ---------------------------------------------------------------------------

int NoiseComponent::presetIndex() const
{
    // Returns the selected preset, or -1 when auralization_select lies outside 0 to
    // QLY_PROJECT_PRESETS - 1; every per-preset array access in this file checks for -1 first.
    const int p = engine.projectImage.noise.auralization_select;
    return p >= 0 && p < QLY_PROJECT_PRESETS ? p : -1;
}

void NoiseComponent::updateFromParameters()
{
    const qly_project& image = engine.projectImage;
    const qly_noise_settings& n = image.noise;
    const int p = presetIndex();
    // Controls set with quiet do not notify this panel, so filling them does not write the values
    // straight back into the image.
    const auto quiet = juce::dontSendNotification;

    // 1, 2. Ear-position microphones: those with a name, id = index + 1.
    const int mics = juce::jlimit(0, QLY_PROJECT_MICS, image.measurement.nchan_mic);
    for (juce::ComboBox* box : {micLCombo, micRCombo}) {
        box->clear(quiet);
        for (int i = 0; i < mics; ++i)
            if (image.measurement.names_mic[i][0] != '\0')
                box->addItem(juce::String::fromUTF8(image.measurement.names_mic[i]), i + 1);
    }
    // A stored mic selects its item only when it is in range and was listed; otherwise id 0 leaves
    // the box empty, as for mic 1 in the example above.
    auto selectMic = [&](juce::ComboBox* box, int mic) {
        const bool listed = mic >= 0 && mic < mics && box->indexOfItemId(mic + 1) >= 0;
        box->setSelectedId(listed ? mic + 1 : 0, quiet);
    };
    selectMic(micLCombo, p >= 0 ? n.mic_L[p] : -1);
    selectMic(micRCombo, p >= 0 ? n.mic_R[p] : -1);

    // 3. Presets: the active ones with a name, then the two dialogs.
    presetCombo->clear(quiet);
    // Presets are listed only when switched on and named, with id index + 1; the two dialog
    // entries use ids 11 and 12, which comboBoxChanged handles apart.
    for (int i = 0; i < QLY_PROJECT_PRESETS; ++i)
        if (n.auralization_on[i] && n.auralization_name[i][0] != '\0')
            presetCombo->addItem(juce::String::fromUTF8(n.auralization_name[i]), i + 1);
    presetCombo->addItem("Edit Presets...", 11);
    presetCombo->addItem("Copy Presets...", 12);
    // A selected preset that is off or unnamed leaves the list with nothing selected.
    presetCombo->setSelectedId(p >= 0 && presetCombo->indexOfItemId(p + 1) >= 0 ? p + 1 : 0, quiet);

    // 4.
    referenceGainSlider->setValue(n.reference_gain_dB, quiet);
    // Per-preset fields are read only with a valid preset; otherwise they keep their last values.
    if (p >= 0) {
        micDelayField->setValue(n.mic_R_delay[p]);
        micDistField->setValue(n.mic_LR_dist[p]);
    }

    // 5. Room-response window.
    const float irMax = image.main.ir_len_max_ms;
    // The ranges are refreshed from ir_len_max_ms on each update before the stored start and stop
    // are applied.
    rirWindow->setRange(-20.0, irMax);
    rirWindow->setMaxValueRange(-19.0, irMax, 0.1, 1.0);
    rirWindow->setMinAndMaxValues(n.auralization_ir_start_ms, n.auralization_ir_stop_ms);

    // 6, 7.
    lsGainField->setValue(n.hp_eq_ls_dB);
    hsGainField->setValue(n.hp_eq_hs_dB);
    lsFreqField->setValue(n.hp_eq_ls_Hz);
    hsFreqField->setValue(n.hp_eq_hs_Hz);
    referenceToggle->setToggleState(n.reference != 0, quiet);
    bypassToggle->setToggleState(n.bypass_hrtf != 0, quiet);
    hrtfEqToggle->setToggleState(n.hrtf_eq != 0, quiet);
    hpEqToggle->setToggleState(n.hp_eq != 0, quiet);
    trackingToggle->setToggleState(n.tracking != 0, quiet);

    // 8, 9.
    if (p >= 0) {
        rangeSlider->setValue(n.tracking_range_deg[p], quiet);
        tuningSlider->setValue(n.tracking_tuning[p], quiet);
        lrSwapToggle->setToggleState(n.bin_LR_swap[p] != 0, quiet);
        brirToggle->setToggleState(n.brir[p] != 0, quiet);
    }
    comPortField->setText(juce::String(n.tracker_com_port), quiet);
    brirNrmToggle->setToggleState(n.brir_nrm != 0, quiet);

    // 10. The two subwoofer strips.
    struct StripValues
    {
        int on;
        float dB, ms, ext_dB, Hz, Cthr_dB, Cratio, Lthr_dB;
    };
    // Both strips' fields go into one table so that a single loop fills either strip.
    const StripValues values[2] = {
        {n.binaural_sub_on, n.binaural_sub_dB, n.binaural_sub_ms, n.binaural_sub_ext_dB, n.binaural_sub_Hz,
         n.binaural_sub_Cthr_dB, n.binaural_sub_Cratio, n.binaural_sub_Lthr_dB},
        {n.binaural_sub2_on, n.binaural_sub2_dB, n.binaural_sub2_ms, n.binaural_sub2_ext_dB, n.binaural_sub2_Hz,
         n.binaural_sub2_Cthr_dB, n.binaural_sub2_Cratio, n.binaural_sub2_Lthr_dB}};
    for (int k = 0; k < 2; ++k) {
        Strip& s = strips[k];
        const StripValues& v = values[k];
        s.toggle->setToggleState(v.on != 0, quiet);
        s.gain->setValue(v.dB, quiet);
        s.delay->setValue(v.ms, quiet);
        s.road->setValue(v.ext_dB, quiet);
        s.lowpass->setValue(v.Hz);
        s.cthr->setValue(v.Cthr_dB);
        s.ratio->setValue(v.Cratio);
        s.lthr->setValue(v.Lthr_dB);
    }

    // 11. Rotation.
    rotationToggle->setToggleState(n.rotation != 0, quiet);
    // The rotation sliders follow the engine's current head angles rather than a stored setting.
    yawSlider->setValue(engine.headYaw.load(), quiet);
    pitchSlider->setValue(engine.headPitch.load(), quiet);
    rollSlider->setValue(engine.headRoll.load(), quiet);

    // 12. Read-outs and meters while playing.
    if (engine.noisePlaying) {
        // While playing, the meter timer is started at 200 ms only if it is not already running;
        // it is stopped once playback has ended.
        if (!isTimerRunning(meterTimer))
            startTimer(meterTimer, 200);
        trackerHeading->setVisible(true);
        for (juce::Label* l : trackerText)
            l->setVisible(true);
        // Level meters are shown only in mode 2 with save_binaural set.
        if (n.mode == 2 && n.save_binaural)
            for (Strip& s : strips)
                for (juce::Label* l : {s.peak, s.gain1, s.gain2})
                    l->setVisible(true);
    } else {
        if (isTimerRunning(meterTimer))
            stopTimer(meterTimer);
        trackerHeading->setVisible(false);
        for (juce::Label* l : trackerText)
            l->setVisible(false);
        for (Strip& s : strips)
            for (juce::Label* l : {s.peak, s.gain1, s.gain2})
                l->setVisible(false);
    }

    // 13.
    updateControlStates();
}

void NoiseComponent::updateControlStates()
{
    const qly_noise_settings& n = engine.projectImage.noise;
    const int p = presetIndex();
    const bool playing = engine.noisePlaying;
    Strip& s1 = strips[0];
    Strip& s2 = strips[1];

    // Steps run in order and later ones override earlier ones: mode 2 first disables the
    // auralization group, then step 3 enables it again when save_binaural is set. A mode other
    // than 0, 1 or 2 passes steps 1 to 3 untouched.
    const std::initializer_list<juce::Component*> rotationGroup = {rotationToggle, yawLabel,    pitchLabel,
                                                                   rollLabel,      yawSlider,   pitchSlider,
                                                                   rollSlider};
    const std::initializer_list<juce::Component*> readouts = {trackerHeading, trackerText[0], trackerText[1],
                                                              trackerText[2], trackerText[3]};
    auto stripControls = [](Strip& s) {
        return std::vector<juce::Component*> {s.gain,       s.gainLabel, s.delay,      s.delayLabel,
                                              s.lowpass,    s.lowpassLabel, s.cthr,    s.cthrLabel,
                                              s.ratio,      s.ratioLabel, s.lthr,      s.lthrLabel,
                                              s.road,       s.roadLabel, s.peak,       s.gain1,
                                              s.gain2};
    };

    // 1. Mode 0: only the serial port stays.
    if (n.mode == 0)
        for (auto& child : children)
            child->setEnabled(child.get() == comPortLabel || child.get() == comPortField);

    // 2. Mode 2: the auralization group off; rotation and subwoofers follow
    // "Binauralize Playback".
    if (n.mode == 2) {
        enable({presetLabel, presetCombo, micLCombo, micLLabel, micRCombo, micRLabel, micDelayLabel, micDelayField,
                micDistLabel, micDistField, referenceToggle, referenceGainSlider, hrtfLabel, bypassToggle,
                hrtfEqToggle, lrSwapToggle, brirToggle, brirNrmToggle, hpEqToggle, lsLabel, hsLabel, lsGainField,
                lsFreqField, hsGainField, hsFreqField, rirLabel, rirWindow, trackingToggle, rangeLabel, rangeSlider,
                tuningLabel, tuningSlider},
               false);
        enable(readouts, false);
        const bool b = n.save_binaural != 0;
        enable(rotationGroup, b);
        s1.toggle->setEnabled(b);
        for (juce::Component* c : stripControls(s1))
            c->setEnabled(b && n.binaural_sub_on);
        // The second strip's switch also needs the first strip on: with save_binaural, sub_on 1
        // and sub2_on 0, the first strip's controls and the second switch are enabled, but the
        // second strip's controls are not.
        s2.toggle->setEnabled(b && n.binaural_sub_on);
        for (juce::Component* c : stripControls(s2))
            c->setEnabled(b && n.binaural_sub2_on);
    }

    // 3. Headphone rendering: mode 1, or mode 2 with "Binauralize Playback".
    if (n.mode == 1 || (n.mode == 2 && n.save_binaural)) {
        enable({presetLabel, presetCombo, referenceToggle, referenceGainSlider, micLCombo, micLLabel, micRCombo,
                micRLabel, hrtfLabel, bypassToggle, hrtfEqToggle, lrSwapToggle, brirToggle, brirNrmToggle, hpEqToggle,
                rirLabel, rirWindow},
               true);
        // Delay and distance between the ear mics are editable only when a preset is valid and its
        // left and right mics differ.
        const bool twoMics = p >= 0 && n.mic_L[p] != n.mic_R[p];
        enable({micDelayLabel, micDelayField, micDistLabel, micDistField}, twoMics);
        enable({lsLabel, hsLabel, lsGainField, lsFreqField, hsGainField, hsFreqField}, n.hp_eq != 0);
        // Head tracking and manual rotation exclude each other: tracking can be switched only
        // while rotation is off, and with tracking on the rotation group is disabled.
        trackingToggle->setEnabled(n.rotation == 0);
        if (n.tracking) {
            enable(readouts, true);
            // Range applies outside mode 2, and tuning only in mode 1.
            enable({rangeLabel, rangeSlider}, n.mode != 2);
            enable({tuningLabel, tuningSlider}, n.mode == 1);
            enable(rotationGroup, false);
        } else {
            enable(readouts, false);
            enable({rangeLabel, rangeSlider, tuningLabel, tuningSlider}, false);
            enable(rotationGroup, true);
        }
    }

    // 4. The serial port cannot change while playing.
    if (playing) {
        // Editing and keyboard focus are both turned off while playing and turned back on once
        // stopped.
        comPortField->setEditable(false, false, false);
        comPortField->setWantsKeyboardFocus(false);
        if (n.mode == 2)
            enable({micDelayLabel, micDelayField}, false);
    } else {
        comPortField->setEditable(true, false, false);
        comPortField->setWantsKeyboardFocus(true);
    }

    // 5. "Before" keeps the preset.
    if (engine.beforeActive)
        enable({presetLabel, presetCombo}, false);
}

// ---- Edits -------------------------------------------------------------------------------

void NoiseComponent::apply()
{
    // Edits land in engine.projectImage.noise first; this pushes the whole block to the engine in
    // a single call.
    engine.setNoiseSettings(engine.projectImage.noise);
}

// Paired with restartAfterChange, and both are given the playing state read before the edit: fade
// out then stop, and after the change fade in then start; nothing happens when noise was not
// playing.
void NoiseComponent::stopForChange(bool wasPlaying)
{
    if (!wasPlaying)
        return;
    engine.fadeOutNoise();
    engine.stopNoise(true);
}

void NoiseComponent::restartAfterChange(bool wasPlaying)
{
    if (!wasPlaying)
        return;
    engine.fadeInNoise();
    engine.startNoise();
}

void NoiseComponent::applyRotation()
{
    // Sends all three slider angles together, so moving one slider resends the other two
    // unchanged.
    engine.setHeadOrientation(static_cast<float>(yawSlider->getValue()), static_cast<float>(pitchSlider->getValue()),
                              static_cast<float>(rollSlider->getValue()));
}

void NoiseComponent::comboBoxChanged(juce::ComboBox* box)
{
    qly_noise_settings& n = engine.projectImage.noise;
    const int p = presetIndex();
    const bool playing = engine.noisePlaying;

    if (box == micLCombo || box == micRCombo) {
        // Mic choices belong to a preset, so without one the change is dropped.
        if (p < 0)
            return;
        int& mic = box == micLCombo ? n.mic_L[p] : n.mic_R[p];
        // Id 0, no selection, stores mic -1; an unchanged choice returns early, avoiding a
        // needless stop and restart.
        const int m = box->getSelectedId() - 1;
        if (m == mic)
            return;
        // Playback stops before the mic is written and restarts only after prepareAuralization,
        // using the playing state read on entry.
        stopForChange(playing);
        mic = m;
        apply();
        engine.prepareAuralization();
        updateControlStates();
        restartAfterChange(playing);
    } else if (box == presetCombo) {
        const int id = box->getSelectedId();
        // The two dialog entries run an engine action and then refresh the whole panel, which also
        // reselects the current preset in place of the dialog entry.
        if (id == 12 || id == 11) {
            if (id == 12)
                engine.copyAuralizationPresets();
            else
                engine.editPresetNames(0);
            updateFromParameters();
            apply();
            updateControlStates();
            return;
        }
        // Id 0 gives next -1, no preset; reselecting the current preset does nothing.
        const int next = id - 1;
        if (next == n.auralization_select)
            return;
        stopForChange(playing);
        n.auralization_select = next;
        apply();
        updateFromParameters();
        engine.prepareAuralization();
        restartAfterChange(playing);
        // Listeners hear of the preset change only after playback has restarted.
        engine.notifyListeners(QLYDelegate::parametersChanged);
    } else {
        apply();
        updateControlStates();
    }
}

void NoiseComponent::buttonClicked(juce::Button* button)
{
    qly_noise_settings& n = engine.projectImage.noise;
    const int p = presetIndex();
    // Each toggle stores 1 or 0 in an int field of the noise block.
    const int on = button->getToggleState() ? 1 : 0;

    struct Flag
    {
        juce::Button* button;
        int* field;
    };
    // Toggles that map straight to a field share this table; per-preset fields are null without a
    // valid preset, and then only the control states are refreshed.
    const Flag flags[] = {
        {referenceToggle, &n.reference},
        {bypassToggle, &n.bypass_hrtf},
        {hrtfEqToggle, &n.hrtf_eq},
        {hpEqToggle, &n.hp_eq},
        {lrSwapToggle, p >= 0 ? &n.bin_LR_swap[p] : nullptr},
        {brirToggle, p >= 0 ? &n.brir[p] : nullptr},
        {brirNrmToggle, &n.brir_nrm},
        {strips[0].toggle, &n.binaural_sub_on},
        {strips[1].toggle, &n.binaural_sub2_on},
    };
    for (const Flag& f : flags)
        if (f.button == button) {
            if (f.field != nullptr) {
                *f.field = on;
                apply();
            }
            updateControlStates();
            return;
        }

    // Tracking also asks the driver for data with sendRequest, and rotation sends the current
    // slider angles at once.
    if (button == trackingToggle) {
        n.tracking = on;
        apply();
        driver.sendRequest();
    } else if (button == rotationToggle) {
        n.rotation = on;
        apply();
        applyRotation();
    }
    updateControlStates();
}

// Keeps the window no longer than ir_len_max_ms by moving the thumb that was not dragged. With
// irMax 500 and a stored start of 0: dragging the end to 600 keeps start at 0 and pulls it up to
// 100; dragging the start to -20 with the end at 500 pulls the end down to 480.
void NoiseComponent::applyWindowRule()
{
    qly_noise_settings& n = engine.projectImage.noise;
    const float s0 = n.auralization_ir_start_ms;
    const float irMax = engine.projectImage.main.ir_len_max_ms;
    const juce::Slider& inner = *rirWindow->slider;
    float s = static_cast<float>(inner.getMinValue());
    float e = static_cast<float>(inner.getMaxValue());
    if (s == s0 && e - s > irMax)
        s = e - irMax;
    if (s != s0 && e - s > irMax)
        e = s + irMax;
    // The adjusted pair is stored and pushed back into the control, so the thumbs show what the
    // image holds.
    n.auralization_ir_start_ms = s;
    n.auralization_ir_stop_ms = e;
    rirWindow->setMinAndMaxValues(s, e);
}

void NoiseComponent::sliderValueChanged(juce::Slider* slider)
{
    // Rotation sliders go straight to the engine's head orientation, without touching the noise
    // block or calling apply.
    if (slider == yawSlider || slider == pitchSlider || slider == rollSlider) {
        applyRotation();
        return;
    }

    // A move of either inner thumb applies the length rule before the settings are pushed.
    if (rirWindow->isInnerSlider(slider)) {
        applyWindowRule();
        apply();
        return;
    }

    qly_noise_settings& n = engine.projectImage.noise;
    const int p = presetIndex();
    const float v = static_cast<float>(slider->getValue());
    // Below the lowest step a strip's gain or road noise is off.
    auto orOff = [v](float lowest) { return v < lowest ? -120.0f : v; };

    // Only the matched slider writes its field; range and tuning are skipped without a preset, yet
    // apply still runs. A gain at -21, the Off step, stores -120 while -20 stores -20; road noise
    // at -13 stores -120.
    if (slider == referenceGainSlider)
        n.reference_gain_dB = v;
    else if (slider == rangeSlider && p >= 0)
        n.tracking_range_deg[p] = v;
    else if (slider == tuningSlider && p >= 0)
        n.tracking_tuning[p] = v;
    else if (slider == strips[0].gain)
        n.binaural_sub_dB = orOff(-20.0f);
    else if (slider == strips[1].gain)
        n.binaural_sub2_dB = orOff(-20.0f);
    else if (slider == strips[0].road)
        n.binaural_sub_ext_dB = orOff(-12.0f);
    else if (slider == strips[1].road)
        n.binaural_sub2_ext_dB = orOff(-12.0f);
    else if (slider == strips[0].delay)
        n.binaural_sub_ms = v;
    else if (slider == strips[1].delay)
        n.binaural_sub2_ms = v;
    apply();
}

void NoiseComponent::labelTextChanged(juce::Label* label)
{
    qly_noise_settings& n = engine.projectImage.noise;
    const int p = presetIndex();

    struct Field
    {
        LabelValue* label;
        float* field;
    };
    // Each editable value field maps to one float of the noise block; mic distance and delay map
    // to nothing without a preset.
    const Field fields[] = {
        {lsGainField, &n.hp_eq_ls_dB},
        {lsFreqField, &n.hp_eq_ls_Hz},
        {hsGainField, &n.hp_eq_hs_dB},
        {hsFreqField, &n.hp_eq_hs_Hz},
        {micDistField, p >= 0 ? &n.mic_LR_dist[p] : nullptr},
        {micDelayField, p >= 0 ? &n.mic_R_delay[p] : nullptr},
        {strips[0].lowpass, &n.binaural_sub_Hz},
        {strips[0].cthr, &n.binaural_sub_Cthr_dB},
        {strips[0].ratio, &n.binaural_sub_Cratio},
        {strips[0].lthr, &n.binaural_sub_Lthr_dB},
        {strips[1].lowpass, &n.binaural_sub2_Hz},
        {strips[1].cthr, &n.binaural_sub2_Cthr_dB},
        {strips[1].ratio, &n.binaural_sub2_Cratio},
        {strips[1].lthr, &n.binaural_sub2_Lthr_dB},
    };

    if (label == comPortField) {
        // The port is stored as an int truncated from the field's value.
        n.tracker_com_port = static_cast<int>(comPortField->getValue());
    } else {
        for (const Field& f : fields)
            if (f.label == label && f.field != nullptr)
                *f.field = static_cast<float>(f.label->getValue());
    }
    apply();
    // The refresh after the write redraws every field from the image, so each shows the value now
    // stored.
    updateFromParameters();
}

// ---- Timers ---------------------------------------------------------------------------------

void NoiseComponent::timerCallback(int timerID)
{
    // The repaint timer is one-shot: it stops itself, then repaints once if a request is pending,
    // clearing the flag under the message manager lock so later tracker callbacks can schedule
    // again.
    if (timerID == repaintTimer) {
        stopTimer(repaintTimer);
        if (repaintPending.load()) {
            const juce::MessageManagerLock lock;
            repaintPending.store(false);
            repaint();
        }
    } else if (timerID == meterTimer) {
        updateReadouts();
    }
}

void NoiseComponent::updateReadouts()
{
    // The serial tracker's angles and packet rate; zeros without one (an
    // orientation set from outside shows on the rotation sliders instead).
    QLYDelegate::HeadOrientation serial;
    engine.getHeadOrientation(serial);
    const float o[4] = {serial.yaw, serial.pitch, serial.roll, serial.rate};
    // Angles are truncated toward zero, so 12.7 shows 12 and -3.9 shows -3.
    for (int i = 0; i < 4; ++i)
        trackerText[i]->setText(juce::String(static_cast<int>(std::trunc(o[i]))), juce::dontSendNotification);

    // Peak, first and second gain of each stage.
    float levels[2][3];
    // Levels are read only while noise plays, so a stopped renderer is not queried.
    if (!engine.noisePlaying || !readRendererLevels(engine, levels))
        return;   // no renderer set up: the meters keep what they show
    char text[64];
    for (int k = 0; k < 2; ++k) {
        // Each value passes through zor::ui::unsignedZero and is printed with no decimals by
        // snprintf, bounded by the 64-byte buffer.
        std::snprintf(text, sizeof text, "Peak: %2.0f dB", zor::ui::unsignedZero(levels[k][0], 0));
        strips[k].peak->setText(text, juce::dontSendNotification);
        std::snprintf(text, sizeof text, "Gain: %2.0f dB", zor::ui::unsignedZero(levels[k][1], 0));
        strips[k].gain1->setText(text, juce::dontSendNotification);
        std::snprintf(text, sizeof text, "Gain: %2.0f dB", zor::ui::unsignedZero(levels[k][2], 0));
        strips[k].gain2->setText(text, juce::dontSendNotification);
    }
}

// ---- MIDI tracker ------------------------------------------------------------------------------

void NoiseComponent::orientationAngles(float yaw, float pitch, float roll)
{
    // Each angle is scaled by radiansToDegrees and yaw is negated before the engine takes it: a
    // yaw of 0.5 gives about -28.6.
    const float y = yaw * radiansToDegrees;
    const float p = pitch * radiansToDegrees;
    const float r = roll * radiansToDegrees;
    engine.setHeadOrientation(-y, p, r);
    scheduleRepaint();
}

// Quaternion data is ignored; only a repaint is requested.
void NoiseComponent::orientationQuaternion(float, float, float, float)
{
    scheduleRepaint();
}

void NoiseComponent::scheduleRepaint()
{
    // exchange(true) returns the earlier flag, so only the first request after a repaint starts
    // the 20 ms timer; ten callbacks within those 20 ms give a single repaint.
    if (!repaintPending.exchange(true))
        startTimer(repaintTimer, 20);
}

void NoiseComponent::trackerStateChanged(int state)
{
    // Stores the driver's state for isTrackerPresent, which counts only state 1 as present.
    if (state != trackerState.load())
        trackerState.store(state);
}

bool NoiseComponent::connectTracker()
{
    // If connecting fails nothing is sent; otherwise configuration, setting 4 and a data request
    // go out in that order.
    if (!driver.connect())
        return false;
    driver.sendConfiguration();
    driver.sendSetting4();
    driver.sendRequest();
    return true;
}

void NoiseComponent::disconnectTracker()
{
    // Closes the tracker ports; the destructor does the same before anything else.
    driver.disconnect();
}

bool NoiseComponent::isTrackerPresent() const
{
    return trackerState.load() == 1;
}
