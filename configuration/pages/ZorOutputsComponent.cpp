/*
 * Builds the Outputs page's fixed column of global controls and a scrolling row of per-output
 * strips, and keeps them in step with the controller's calibration. updateFromCalibration fills
 * the controls without notifications. A user edit then reaches one of three listener callbacks:
 * the limiter and bass sliders go to sendBass, the EQ gain slider to its own write, and each
 * crossover's controls to sendCrossover. The crossover and EQ gain paths store the new value in
 * controller.state.current.calibration before writing it through withRetry, while sendBass hands
 * its values to setBass.
 */
#include "ZorOutputsComponent.h"

#include "controller/ZorDelegate.h"
#include "device/zor_params.h"
#include "device/zor_transfer.h"

#include <cstdio>

namespace {

constexpr int twoChannelModel = 577;

void setUpSlider(juce::Slider& s, double min, double max, double step, const juce::String& suffix, bool fine)
{
    s.setSliderStyle(juce::Slider::LinearHorizontal);
    s.setRange(min, max, step);
    s.setTextValueSuffix(suffix);
    s.setTextBoxStyle(juce::Slider::TextBoxRight, false, 60, 20);
    if (fine)
    {
        s.setVelocityBasedMode(false);
        s.setVelocityModeParameters(0.3, 1, 0.05, true);
    }
}

// Notification is suppressed so that showing a value from the device does not send it back. The
// double-click value is read back after the range has snapped v, so a double-click returns to the
// value as shown.
void showValue(juce::Slider& s, double v)
{
    s.setValue(v, juce::dontSendNotification);
    s.setDoubleClickReturnValue(true, s.getValue());
}

} // namespace

ZorOutputsComponent::ZorOutputsComponent(ZorDelegate& c, int width, int height) : stripRow(c), controller(c)
{
    // Item ids are the device's limiter value plus one: OFF is id 1 for value 0, SUB ONLY is id 2
    // for value 1, and ALL is id 3 for value 2. Id 2 is left out on the two-channel model.
    limiterMenu.addItem("OFF", 1);
    if (!isTwoChannel())
        limiterMenu.addItem("SUB ONLY", 2);
    limiterMenu.addItem("ALL", 3);

    setUpSlider(eqGainSlider, -6.0, 6.0, 0.1, " dB", false);
    setUpSlider(subsonicSlider, 19.0, 100.0, 1.0, " Hz", false);
    setUpSlider(lfeSlider, -10.5, 0.0, 0.5, " dB", false);
    const juce::String off("OFF");
    // Subsonic and LFE use their minimum as an off position labelled OFF: 19 Hz and -10.5 dB lie
    // below the lowest real values that sendBass passes on, which are 20 Hz and -10 dB.
    subsonicSlider.setStartText(&off);
    lfeSlider.setStartText(&off);
    setUpSlider(subOverheadSlider, -20.0, 20.0, 0.5, " dB", false);
    setUpSlider(bassGainSlider, -10.0, 10.0, 0.1, " dB", true);

    for (int i = 0; i < ZOR_NUM_XOVERS; ++i)
    {
        auto& x = crossovers[(size_t) i];
        const juce::String n(i + 1);
        x.title.setName("xover " + n + " label");
        x.title.setText("Crossover " + n + " (for Small " + n + ")", juce::dontSendNotification);
        x.orderMenu.setName("xover " + n + " order menu");
        x.orderMenu.addItemList({ "Order 2 BW", "Order 3 BW", "Order 4 BW", "Order 2 RL", "Order 4 RL" }, 1);
        x.freqLabel.setName("xover " + n + " freq label");
        setUpSlider(x.frequencySlider, 20.0, 1000.0, 1.0, " Hz", true);
    }

    for (juce::Component* comp : std::initializer_list<juce::Component*> {
             &limiterGroup, &limiterMenu, &eqGainGroup, &eqGainSlider, &eqGainLabel, &subsonicGroup, &subsonicSlider,
             &subsonicLabel, &lfeGroup, &lfeSlider, &lfeLabel, &subGroup, &subOverheadSlider, &subOverheadLabel,
             &bassGroup, &bassGainTitle, &bassGainSlider, &bassGainLabel, &viewport })
        addAndMakeVisible(comp);
    for (auto& x : crossovers)
    {
        for (juce::Component* comp : std::initializer_list<juce::Component*> {
                 &x.title, &x.orderMenu, &x.frequencySlider, &x.freqLabel, &x.lpInv, &x.fOverlap, &x.lpOff, &x.hpOff })
            addAndMakeVisible(comp);
        x.orderMenu.addListener(this);
        x.frequencySlider.addListener(this);
        for (auto* t : { &x.lpInv, &x.fOverlap, &x.lpOff, &x.hpOff })
            t->addListener(this);
    }
    limiterMenu.addListener(this);
    // The casts give the initializer list a single element type.
    for (auto* s : { &eqGainSlider, (juce::Slider*) &subsonicSlider, (juce::Slider*) &lfeSlider, &subOverheadSlider,
                     &bassGainSlider })
        s->addListener(this);

    // Passing false leaves ownership with this page, since stripRow is a member.
    viewport.setViewedComponent(&stripRow, false);
    setSize(width, height);
}

ZorOutputsComponent::~ZorOutputsComponent()
{
    // The row is a member: the viewport lets go of it before either goes.
    viewport.setViewedComponent(nullptr, false);
    limiterMenu.removeListener(this);
    for (auto& x : crossovers)
        x.orderMenu.removeListener(this);
}

bool ZorOutputsComponent::isTwoChannel() const
{
    return controller.getModel() == twoChannelModel;
}

int ZorOutputsComponent::numEq() const
{
    // The calibration's num_eq is clamped to 0..ZOR_NUM_EQ before it sizes the strip row and
    // bounds the EQ cell loop.
    return juce::jlimit(0, ZOR_NUM_EQ, controller.state.current.calibration.num_eq);
}

void ZorOutputsComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}

void ZorOutputsComponent::resized()
{
    limiterGroup.setBounds(8, 4, 224, 57);
    limiterMenu.setBounds(40, 27, 180, 20);
    eqGainGroup.setBounds(8, 65, 224, 54);
    eqGainSlider.setBounds(40, 85, 180, 24);
    eqGainLabel.setBounds(20, 85, 20, 24);
    subsonicGroup.setBounds(8, 123, 224, 54);
    subsonicSlider.setBounds(40, 143, 180, 24);
    subsonicLabel.setBounds(20, 143, 20, 24);
    lfeGroup.setBounds(8, 181, 224, 54);
    lfeSlider.setBounds(40, 201, 180, 24);
    lfeLabel.setBounds(20, 201, 20, 24);
    // On the two-channel model the sub overhead and bass management controls are not placed here.
    if (!isTwoChannel())
    {
        subGroup.setBounds(8, 239, 224, 54);
        subOverheadSlider.setBounds(40, 259, 180, 24);
        subOverheadLabel.setBounds(20, 259, 20, 24);
        bassGroup.setBounds(8, 297, 224, 290);
        for (int i = 0; i < ZOR_NUM_XOVERS; ++i)
        {
            auto& x = crossovers[(size_t) i];
            // Each crossover block is 108 px high, with rows at +0, +24, +44, +64 and +84.
            // Crossover 1 starts at 317 and crossover 2 at 425, and the bass gain row follows at
            // 533, which is 317 + 2 * 108.
            const int y = 317 + 108 * i;
            x.title.setBounds(20, y, 200, 24);
            x.orderMenu.setBounds(40, y + 24, 180, 20);
            x.frequencySlider.setBounds(40, y + 44, 180, 20);
            x.freqLabel.setBounds(20, y + 44, 20, 20);
            x.lpInv.setBounds(40, y + 64, 90, 20);
            x.fOverlap.setBounds(130, y + 64, 90, 20);
            x.lpOff.setBounds(40, y + 84, 90, 20);
            x.hpOff.setBounds(130, y + 84, 90, 20);
        }
        bassGainTitle.setBounds(20, 533, 200, 20);
        bassGainSlider.setBounds(40, 553, 180, 20);
        bassGainLabel.setBounds(20, 553, 20, 20);
    }
    viewport.setBounds(240, 4, getWidth() - 244, getHeight() - 4);
    // The row keeps its width and is 120 px per EQ band plus one row, but never shorter than the
    // viewport's visible height; with 3 bands that is 480 px.
    stripRow.setBounds(0, 0, stripRow.getWidth(), juce::jmax((numEq() + 1) * 120, viewport.getMaximumVisibleHeight()));
}

void ZorOutputsComponent::updateFromCalibration(const juce::StringArray& names, const zor_calibration& view,
                                                const std::vector<int>& flags)
{
    const auto n = juce::dontSendNotification;
    for (int i = 0; i < ZOR_NUM_XOVERS; ++i)
    {
        auto& x = crossovers[(size_t) i];
        const zor_xover& v = view.xover[i];
        // Order values are used directly as menu ids, with no offset, and sendCrossover reads them
        // back the same way.
        x.orderMenu.setSelectedId(v.order, n);
        showValue(x.frequencySlider, v.cutoff);
        x.lpInv.setToggleState(v.lp_inv != 0, n);
        x.fOverlap.setToggleState(v.f_overlap != 0, n);
        x.lpOff.setToggleState(v.lp_off != 0, n);
        x.hpOff.setToggleState(v.hp_off != 0, n);
    }
    showValue(bassGainSlider, view.bass_trim_dB);
    showValue(subOverheadSlider, view.sub_overhead_dB);
    showValue(eqGainSlider, view.eq_on_gain_dB);
    // Values below a slider's minimum are raised to it. An off subsonic filter stored as 0 Hz
    // therefore shows at 19 Hz, the OFF end, and any LFE gain under -10.5 dB shows at the LFE off
    // end.
    showValue(lfeSlider, juce::jmax((double) view.lfe_gain_dB, lfeSlider.getMinimum()));
    showValue(subsonicSlider, juce::jmax((double) view.subsonic_freq_Hz, subsonicSlider.getMinimum()));
    // The menu always shows the value held: a "SUB ONLY" that the two-output
    // model's menu leaves out is listed while Zor holds it.
    limiterMenu.clear(n);
    limiterMenu.addItem("OFF", 1);
    if (!isTwoChannel() || view.limiter == 1)
        limiterMenu.addItem("SUB ONLY", 2);
    limiterMenu.addItem("ALL", 3);
    // The id is limiter + 1, so a limiter of 1 selects SUB ONLY, which the rebuild above has just
    // listed.
    limiterMenu.setSelectedId(view.limiter + 1, n);

    stripRow.setChannels(names, flags);
    const int eqCount = numEq();
    // Strips are filled up to the smaller of the strip count set from names and ZOR_NUM_CHANNELS.
    // Strip k takes channels[k] of the compacted view, and its speaker size id is spk_size + 1.
    for (int k = 0; k < stripRow.getNumStrips() && k < ZOR_NUM_CHANNELS; ++k)
    {
        auto* strip = stripRow.getStrip(k);
        const zor_channel& ch = view.channels[k];
        strip->speakerSizeMenu.setSelectedId(ch.spk_size + 1, n);
        showValue(strip->gainSlider, ch.gain_dB);
        showValue(strip->delaySlider, ch.delay_ms);
        strip->polarityButton.setToggleState(ch.polarity != 0, n);
        for (int i = 0; i < eqCount; ++i)
            strip->eqCells[(size_t) i].setEqValues(ch.eq[i]);
    }

    viewport.setViewedComponent(&stripRow, false);
    // The row is re-attached and resized after its strips change. Its width is names.size() *
    // stripWidth, or the viewport's width if that is larger, and its height is 120 px per EQ band
    // plus one row.
    stripRow.setSize(juce::jmax(names.size() * ZorChannelControlComponent::stripWidth, viewport.getMaximumVisibleWidth()),
                     (eqCount + 1) * 120);
}

void ZorOutputsComponent::sendBass()
{
    const double subsonic = subsonicSlider.getValue();
    const double lfe = lfeSlider.getValue();
    // Every bass value is sent on any change, and positions at the OFF ends map to the device's
    // off values: subsonic below 20 Hz becomes 0, and LFE below -10 dB becomes ZOR_LFE_OFF_DB.
    // With no limiter item selected, so id 0, the stored calibration limiter is sent instead.
    controller.setBass(subsonic < 20.0 ? 0.0f : (float) subsonic, (float) subOverheadSlider.getValue(),
                       lfe < -10.0 ? ZOR_LFE_OFF_DB : (float) lfe, (float) bassGainSlider.getValue(),
                       limiterMenu.getSelectedId() > 0 ? limiterMenu.getSelectedId() - 1
                                                        : controller.state.current.calibration.limiter);
}

void ZorOutputsComponent::sendCrossover(int index)
{
    if (index < 0 || index >= ZOR_NUM_XOVERS)
    {
        std::fprintf(stderr, "Error: invalid xover index (%u >= %u)\n", (unsigned) index, 2u);
        return;
    }
    const auto& x = crossovers[(size_t) index];
    zor_xover xover {};
    // The order menu's id is the order itself, and the four toggles become 0 or 1.
    xover.order = x.orderMenu.getSelectedId();
    xover.cutoff = (float) x.frequencySlider.getValue();
    xover.lp_inv = x.lpInv.getToggleState() ? 1 : 0;
    xover.f_overlap = x.fOverlap.getToggleState() ? 1 : 0;
    xover.lp_off = x.lpOff.getToggleState() ? 1 : 0;
    xover.hp_off = x.hpOff.getToggleState() ? 1 : 0;
    // The calibration copy is updated before the write is attempted.
    controller.state.current.calibration.xover[index] = xover;
    controller.withRetry([&xover, index](zor_device* dev) { return zor_write_xover(dev, &xover, (unsigned) index); },
                         ZorDelegate::recordCalibration);
}

void ZorOutputsComponent::buttonClicked(juce::Button* button)
{
    for (int i = 0; i < ZOR_NUM_XOVERS; ++i)
    {
        auto& x = crossovers[(size_t) i];
        // Only crossover toggles listen here, so each click matches one crossover and sends only
        // that one.
        if (button == &x.lpInv || button == &x.fOverlap || button == &x.lpOff || button == &x.hpOff)
            sendCrossover(i);
    }
}

void ZorOutputsComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box == &limiterMenu)
    {
        sendBass();
        return;
    }
    for (int i = 0; i < ZOR_NUM_XOVERS; ++i)
        if (box == &crossovers[(size_t) i].orderMenu)
            sendCrossover(i);
}

void ZorOutputsComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider == &subsonicSlider || slider == &lfeSlider || slider == &subOverheadSlider || slider == &bassGainSlider)
    {
        sendBass();
        return;
    }
    if (slider == &eqGainSlider)
    {
        // EQ gain is not part of the bass write: it is stored in the calibration and written on
        // its own with zor_set_eq_on_gain.
        auto& cal = controller.state.current.calibration;
        cal.eq_on_gain_dB = (float) slider->getValue();
        controller.withRetry([&cal](zor_device* dev) { return zor_set_eq_on_gain(dev, cal.eq_on_gain_dB); },
                             ZorDelegate::recordCalibration);
        return;
    }
    for (int i = 0; i < ZOR_NUM_XOVERS; ++i)
        if (slider == &crossovers[(size_t) i].frequencySlider)
            sendCrossover(i);
}
