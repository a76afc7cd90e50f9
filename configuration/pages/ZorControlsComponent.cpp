/*
 * Shows and edits the device's controls, setup, clarity, rooms, ad-hoc settings, info and channel
 * map on one fixed-size page. The constructor builds every widget, hides what the model or edition
 * lacks, then fills the widgets from the controller's getters through the update methods. Those
 * methods refresh the widgets without sending notifications, so a refresh never writes back. Each
 * user edit reads the current struct from the controller, changes one field and writes the whole
 * struct back through the matching setter. Non-volume sliders send when an edit ends, names on
 * return or focus loss, and the remote ID on every change. resized places everything at absolute
 * positions, then moves or hides rows per model and edition.
 */
#include "ZorControlsComponent.h"

#include "RemoteIDInputFilter.h"
#include "ZorMenuTexts.h"
#include "ZorTextInputFilter.h"
#include "controller/ZorDelegate.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr juce::uint32 pageColour = 0xff222222;
constexpr juce::uint32 hiddenColour = 0xffff0000;

// Clarity band titles, indexed by the same loop as the band slider arrays.
const char* const bandNames[ZOR_NUM_ROOMS] = { "Bass", "Low", "Mid", "High" };

// Setup rows in their built order, with the y each takes as built.
constexpr int setupRowY[] = { 165, 193, 221, 249, 277, 305, 334, 361, 389, 417, 445, 474, 499 };
// Info rows in the order model, PIC, DSP, HDMI, NMR, IP, MAC, matching the caption and value
// arrays in resized.
constexpr int infoRowY[] = { 452, 480, 508, 536, 564, 592, 620 };

// Items are added with id = value + 1, so this yields the device value. With nothing selected
// getSelectedId is 0, the result is -1, and comboBoxChanged ignores it.
int selectedValue(const juce::ComboBox& box)
{
    return box.getSelectedId() - 1;
}

} // namespace

ZorControlsComponent::ZorControlsComponent(ZorDelegate& c) : channelMap(&c), controller(c)
{
    // The model and edition are read before any widget is built because the phono items, the
    // digital row, the name hint and the per-model hiding all depend on them. The info struct is
    // kept for updateInfo at the end.
    model = controller.getModel();
    zor_info info;
    controller.getInfo(info);
    edition = info.edition;

    const std::pair<juce::GroupComponent*, const char*> groups[] = {
        { &controlsGroup, "Controls" }, { &setupGroup, "Setup" },        { &clarityGroup, "Clarity" },
        { &roomsGroup, "Rooms / Zones" }, { &adhocGroup, "Adhoc Settings" }, { &infoGroup, "Info" },
        { &channelMapGroup, "Channel Map" },
    };
    for (const auto& [group, title] : groups)
    {
        group->setText(title);
        addAndMakeVisible(*group);
    }

    // Controls
    setCaption(inputLabel, "Input");
    setCaption(presetLabel, "Preset");
    setCaption(volumeLabel, "Volume");
    // This component listens to all seven boxes, and comboBoxChanged tells them apart by pointer.
    for (auto* box : { &inputCombo, &presetCombo, &phonoCombo, &analogCombo, &usbCombo, &lineLevelCombo, &digitalCombo })
    {
        box->setEditableText(false);
        box->setJustificationType(juce::Justification::centredLeft);
        box->setTextWhenNoChoicesAvailable("(no choices)");
        box->addListener(this);
        addAndMakeVisible(*box);
    }
    presetCombo.setTooltip("The current preset is associated to the current input.");
    // Volume runs from -80 to +10 dB in 1 dB steps.
    setSlider(volumeSlider, -80.0, 10.0, 1.0, " dB");

    // Setup
    setCaption(phonoLabel, "Phono Type");
    setCaption(analogLabel, "Analog Input");
    setCaption(usbLabel, "USB Audio Class");
    setCaption(lineLevelLabel, "Output Line Level");
    setCaption(digitalLabel, "Output Digital");
    setCaption(networkNameLabel, "Network Name");
    setCaption(displaySleepLabel, "Display Sleep");
    setCaption(brightnessLabel, "Display Brightness");
    setCaption(standbyLabel, "Standby LED Brightness");
    setCaption(remotePairingLabel, "Remote Pairing");
    setCaption(remoteIdLabel, "Remote ID");
    setCaption(lockLabel, "Lock Settings");
    setCaption(forgetLabel, "Forget Changes");
    // Both sliders have no text box. Brightness takes the four values 0.25, 0.5, 0.75 and 1.0, and
    // standby LED brightness moves in 0.025 steps up to 1.0.
    setSlider(brightnessSlider, 0.25, 1.0, 0.25, {}, false);
    setSlider(standbySlider, 0.025, 1.0, 0.025, {}, false);

    // Clarity
    for (int b = 0; b < ZOR_NUM_ROOMS; ++b)
    {
        setCaption(bandTitles[(size_t) b], bandNames[b], true, juce::Justification::centredLeft);
        setCaption(erLabels[(size_t) b], "Early Reflections");
        setCaption(reverbLabels[(size_t) b], "Reverb Gain");
        setCaption(rt60Labels[(size_t) b], "RT60");
        // Early reflections run 10-100 ms in 5 ms steps, reverb gain -20-0 dB in 0.1 dB steps, and
        // RT60 100-2000 ms in 50 ms steps.
        setSlider(erSliders[(size_t) b], 10.0, 100.0, 5.0, " ms");
        setSlider(reverbSliders[(size_t) b], -20.0, 0.0, 0.1, " dB");
        setSlider(rt60Sliders[(size_t) b], 100.0, 2000.0, 50.0, " ms");
    }

    // Rooms
    for (int r = 0; r < ZOR_NUM_ROOMS; ++r)
    {
        // Room titles count from 1, so index 0 shows "Room 1".
        setCaption(roomTitles[(size_t) r], "Room " + juce::String(r + 1), true, juce::Justification::centredLeft);
        setCaption(roomGainLabels[(size_t) r], "Gain");
        auto& mute = roomMuteToggles[(size_t) r];
        mute.setButtonText("Mute");
        // Room gain runs -40-0 dB in half-dB steps. The mute toggles get their listener below.
        setSlider(roomGainSliders[(size_t) r], -40.0, 0.0, 0.5, " dB");
    }

    // Ad-hoc
    setCaption(balanceLabel, "L-R Balance");
    setCaption(centerLabel, "Center Spk");
    setCaption(subLabel, "Subwoofer");
    setSlider(balanceSlider, -10.0, 10.0, 1.0, " deg");
    setSlider(centerSlider, -10.0, 10.0, 0.1, " dB");
    setSlider(subSlider, -10.0, 10.0, 0.1, " dB");

    // Info
    const std::pair<juce::Label*, const char*> infoCaptions[] = {
        { &modelLabel, "Model" },           { &picLabel, "PIC Version" }, { &dspLabel, "DSP Version" },
        { &hdmiLabel, "HDMI Version" },     { &nmrLabel, "NMR Version" }, { &ipLabel, "IP Address" },
        { &macLabel, "MAC Address" },
    };
    for (const auto& [label, text] : infoCaptions)
        setCaption(*label, text);
    // Value labels start empty and left-justified; updateInfo and updateNetworkInfo fill them.
    for (auto* value : { &modelValue, &picValue, &dspValue, &hdmiValue, &nmrValue, &ipValue, &macValue })
        setCaption(*value, {}, false, juce::Justification::centredLeft);

    // Toggles
    for (auto* t : { &muteToggle, &volumeLockToggle, &displaySleepToggle, &remotePairingToggle, &lockToggle,
                     &forgetToggle, &clarityToggle })
    {
        t->addListener(this);
        addAndMakeVisible(*t);
    }
    // The room mute toggles live in an array, so they are wired separately from the named toggles.
    for (auto& t : roomMuteToggles)
    {
        t.addListener(this);
        addAndMakeVisible(t);
    }

    // Text editors
    networkNameEditor.setInputFilter(new ZorTextInputFilter(), true);
    remoteIdEditor.setInputFilter(new RemoteIDInputFilter(), true);
    for (auto& e : roomNameEditors)
    {
        e.setInputFilter(new ZorTextInputFilter(), true);
        e.addListener(this);
        addAndMakeVisible(e);
    }
    for (auto* e : { &networkNameEditor, &remoteIdEditor })
    {
        e->addListener(this);
        addAndMakeVisible(*e);
    }

    // Combo items (id = value + 1)
    phonoCombo.addItem("MC", 1);
    phonoCombo.addItem("MM / MC HIGH OUTPUT", 2);
    // Edition 2 and later get two more phono types and keep the digital output row. Older editions
    // lose that row here, and resized hides it again and moves the rows below it up.
    if (edition >= 2)
    {
        phonoCombo.addItem("MC CUSTOM", 3);
        phonoCombo.addItem("ANALOG LINE IN", 4);
    }
    else
    {
        digitalLabel.setVisible(false);
        digitalCombo.setVisible(false);
    }
    // addItemList numbers consecutively from the given id, so the first entry again means value 0.
    analogCombo.addItemList({ "FLAT", "RIAA DE-EMPHASIS" }, 1);
    usbCombo.addItemList({ "CLASS 1", "CLASS 2" }, 1);
    lineLevelCombo.addItemList({ "NORMAL", "HIGH" }, 1);
    digitalCombo.addItemList({ "Off (Coax 2 = Input)", "On (Coax 2 = Output)" }, 1);

    // The empty-field placeholders are drawn in the editor's normal text colour.
    const juce::Colour textColour = remoteIdEditor.findColour(juce::TextEditor::textColourId);
    remoteIdEditor.setTextToShowWhenEmpty("0", textColour);
    // An unknown model leaves the network name without a placeholder.
    const char* hint = model == ZOR_MODEL_A                              ? "Zor 2"
                       : model == ZOR_MODEL_B                            ? "Zor 4"
                       : model == ZOR_MODEL_C                            ? "Zor 8"
                       : model == ZOR_MODEL_UNIT || model == ZOR_MODEL_D ? "Zor 16"
                                                                        : nullptr;
    if (hint != nullptr)
        networkNameEditor.setTextToShowWhenEmpty(hint, textColour);

    addAndMakeVisible(channelMap);

    // Per model
    if (model == ZOR_MODEL_A)
    {
        roomsGroup.setVisible(false);
        for (int r = 0; r < ZOR_NUM_ROOMS; ++r)
            for (juce::Component* comp : std::initializer_list<juce::Component*> {
                     &roomTitles[(size_t) r], &roomGainLabels[(size_t) r], &roomNameEditors[(size_t) r],
                     &roomMuteToggles[(size_t) r], &roomGainSliders[(size_t) r] })
                comp->setVisible(false);
        for (juce::Component* comp : std::initializer_list<juce::Component*> { &centerLabel, &centerSlider, &subLabel,
                                                                               &subSlider })
            comp->setVisible(false);
    }
    else if (model == ZOR_MODEL_B)
    {
        for (int r = 2; r < ZOR_NUM_ROOMS; ++r)
            for (juce::Component* comp : std::initializer_list<juce::Component*> {
                     &roomTitles[(size_t) r], &roomGainLabels[(size_t) r], &roomNameEditors[(size_t) r],
                     &roomMuteToggles[(size_t) r], &roomGainSliders[(size_t) r] })
                comp->setVisible(false);
    }

    // setSize lays the widgets out through resized before any values are loaded.
    setSize(1200, 800);

    // Every struct is read from the controller and pushed into the widgets. updateSetup also fills
    // and reloads the channel map, so that map needs model to be set first.
    zor_setup setup;
    zor_inputs inputs;
    zor_control control;
    zor_presets presets;
    zor_network_info network;
    zor_adhoc adhoc;
    controller.getSetup(setup);
    controller.getInputs(inputs);
    controller.getControl(control);
    controller.getPresets(presets);
    controller.getNetworkInfo(network);
    controller.getAdhoc(adhoc);
    updateControls(inputs, control, presets);
    updateSetup(setup);
    updateInfo(info);
    updateNetworkInfo(network);
    updateAdhoc(adhoc);
}

ZorControlsComponent::~ZorControlsComponent()
{
    // Only the combo boxes are detached here.
    for (auto* box : { &inputCombo, &presetCombo, &phonoCombo, &analogCombo, &usbCombo, &lineLevelCombo, &digitalCombo })
        box->removeListener(this);
}

// Every caption and value label gets a 15 pt font, cannot be edited and is added visible. Value
// labels pass empty text.
void ZorControlsComponent::setCaption(juce::Label& label, const juce::String& text, bool bold,
                                      juce::Justification just)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(15.0f, bold ? juce::Font::bold : juce::Font::plain));
    label.setJustificationType(just);
    label.setEditable(false, false, false);
    addAndMakeVisible(label);
}

// Without a text box the slider gets a zero-sized, read-only box, so only the track shows.
void ZorControlsComponent::setSlider(juce::Slider& slider, double min, double max, double step,
                                     const juce::String& suffix, bool textBox)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setRange(min, max, step);
    if (textBox)
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 60, 20);
    else
        slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    slider.setTextValueSuffix(suffix);
    // Ctrl, Alt or Command held while dragging: fine, velocity-sensitive dragging.
    slider.setVelocityBasedMode(false);
    slider.setVelocityModeParameters(0.3, 1, 0.05, true);
    slider.addListener(this);
    addAndMakeVisible(slider);
}

// For example, suppose the last loaded value is 0 and the user drags to 5. A refresh bringing 5
// leaves the return value at 0, while a refresh bringing 7 makes it 7. The first call always
// enables double-click return.
void ZorControlsComponent::showValue(juce::Slider& slider, double value)
{
    // A double-click returns the slider to the value last read or loaded. A
    // refresh that only echoes the user's own edit keeps that value.
    const double shown = slider.getValue();
    slider.setValue(value, juce::dontSendNotification);
    if (!slider.isDoubleClickReturnEnabled() || slider.getValue() != shown)
        slider.setDoubleClickReturnValue(true, slider.getValue());
}

// ---- Updates ------------------------------------------------------------------------

void ZorControlsComponent::updateControls(const zor_inputs& inputs, const zor_control& control,
                                          const zor_presets& presets)
{
    // The device count is clamped to [0, ZOR_NUM_INPUTS] before indexing.
    const int numInputs = juce::jlimit(0, ZOR_NUM_INPUTS, inputs.num_inputs);
    inputCombo.clear(juce::dontSendNotification);
    // The highlight colour is cleared on each refresh and set again only if the current item is
    // hidden.
    inputCombo.removeColour(juce::ComboBox::textColourId);
    for (int i = 0; i < numInputs; ++i)
    {
        const zor_input& in = inputs.input[i];
        // Hidden inputs are left out unless one is the current input. It then appears with its
        // text in hiddenColour.
        if (in.hide == 0 || i == control.input)
            inputCombo.addItem(ZorMenuTexts::input(in, i), i + 1);
        if (in.hide != 0 && i == control.input)
            inputCombo.setColour(juce::ComboBox::textColourId, juce::Colour(hiddenColour));
    }
    inputCombo.setSelectedId(control.input + 1, juce::dontSendNotification);

    const int numPresets = juce::jlimit(0, ZOR_NUM_PRESETS, presets.num_presets);
    // The preset menu shows the preset stored in the current input. An invalid input gives -1, so
    // setSelectedId(0) leaves nothing selected.
    const int current = control.input >= 0 && control.input < ZOR_NUM_INPUTS ? inputs.input[control.input].preset : -1;
    presetCombo.clear(juce::dontSendNotification);
    presetCombo.removeColour(juce::ComboBox::textColourId);
    for (int j = 0; j < numPresets; ++j)
    {
        const zor_preset& p = presets.preset[j];
        if (p.hide == 0 || j == current)
            presetCombo.addItem(ZorMenuTexts::preset(p, j), j + 1);
        if (p.hide != 0 && j == current)
            presetCombo.setColour(juce::ComboBox::textColourId, juce::Colour(hiddenColour));
    }
    presetCombo.setSelectedId(current + 1, juce::dontSendNotification);

    showValue(volumeSlider, control.volume_dB);
    muteToggle.setToggleState(control.mute != 0, juce::dontSendNotification);
    phonoCombo.setSelectedId(inputs.phono_type + 1, juce::dontSendNotification);
    analogCombo.setSelectedId(inputs.analog_filter + 1, juce::dontSendNotification);
    usbCombo.setSelectedId(inputs.usb_audio_class + 1, juce::dontSendNotification);
    // strnlen bounds the read by the field size, so a name that fills the field without a
    // terminator is still read safely within it. Passing false sends no text-change message.
    networkNameEditor.setText(juce::String::fromUTF8(inputs.dlna_name,
                                                     (int) strnlen(inputs.dlna_name, sizeof inputs.dlna_name)),
                              false);
}

void ZorControlsComponent::updateSetup(const zor_setup& setup)
{
    const auto n = juce::dontSendNotification;
    showValue(brightnessSlider, setup.display_brightness);
    showValue(standbySlider, setup.standby_led);
    remotePairingToggle.setToggleState(setup.remote_pairing != 0, n);
    displaySleepToggle.setToggleState(setup.display_sleep != 0, n);
    lockToggle.setToggleState(setup.lock_settings != 0, n);
    // The remote ID is shown as a decimal number. Passing false keeps this refresh from reaching
    // textEditorTextChanged and writing the value back.
    remoteIdEditor.setText(juce::String((int) setup.remote_id), false);
    clarityToggle.setToggleState(setup.clarity_tuning != 0, n);
    for (size_t b = 0; b < ZOR_NUM_ROOMS; ++b)
    {
        showValue(erSliders[b], setup.clarity_er_ms[b]);
        showValue(reverbSliders[b], setup.clarity_r_gain_dB[b]);
        showValue(rt60Sliders[b], setup.clarity_rt60_ms[b]);
    }
    lineLevelCombo.setSelectedId(setup.line_level + 1, n);
    volumeLockToggle.setToggleState(setup.volume_off != 0, n);
    digitalCombo.setSelectedId(setup.output_digital + 1, n);
    for (size_t r = 0; r < ZOR_NUM_ROOMS; ++r)
    {
        const char* name = setup.room_name[r];
        // Each room name is read to at most ZOR_ROOM_NAME_SIZE bytes.
        roomNameEditors[r].setText(juce::String::fromUTF8(name, (int) strnlen(name, ZOR_ROOM_NAME_SIZE)), false);
        showValue(roomGainSliders[r], setup.room_gain_dB[r]);
        roomMuteToggles[r].setToggleState(setup.room_mute[r] != 0, n);
    }
    forgetToggle.setToggleState(setup.save_off != 0, n);

    // Channel map
    channelMap.model = model;
    // Model B has 4 rows, C has 8, D and the unit have 16, and any other model has 2.
    channelMap.rowCount = model == ZOR_MODEL_B ? 4 : model == ZOR_MODEL_C ? 8
                          : (model == ZOR_MODEL_D || model == ZOR_MODEL_UNIT) ? 16 : 2;
    // The table gets a normalized copy of the speaker setup for this model, then reloads its rows
    // and height.
    zor_normalize_speaker_setup(&channelMap.speakerSetup, &setup.speaker_setup, model);
    channelMap.reload();

    // Rooms
    zor_room_groups rooms {};
    zor_room_output_groups(&rooms, &setup.speaker_setup, model);
    // The room section is enabled only when the speaker setup yields more than one room output
    // group.
    roomsGroup.setEnabled(rooms.count > 1);
    for (int r = 0; r < ZOR_NUM_ROOMS; ++r)
    {
        // Room 0 needs at least two groups and room r at least r + 1. For example, a count of 2
        // enables rooms 0 and 1, and a count of 1 disables every room.
        const bool on = rooms.count > std::max(1, r);
        for (juce::Component* comp : std::initializer_list<juce::Component*> {
                 &roomTitles[(size_t) r], &roomGainLabels[(size_t) r], &roomNameEditors[(size_t) r],
                 &roomMuteToggles[(size_t) r], &roomGainSliders[(size_t) r] })
            comp->setEnabled(on);
    }

    // The centre and sub controls stay visible but are greyed out when the setup has no centre
    // speaker or no sub.
    const bool center = zor_speaker_format_has_center(setup.speaker_setup.speaker_fmt) != 0;
    centerLabel.setEnabled(center);
    centerSlider.setEnabled(center);
    const bool sub = setup.speaker_setup.sub != 0;
    subLabel.setEnabled(sub);
    subSlider.setEnabled(sub);
}

void ZorControlsComponent::updateAdhoc(const zor_adhoc& adhoc)
{
    showValue(balanceSlider, adhoc.balance);
    showValue(centerSlider, adhoc.center_gain_dB);
    showValue(subSlider, adhoc.sub_gain_dB);
}

juce::String ZorControlsComponent::modelText(const zor_info& info)
{
    char name[32] {};
    zor_model_name(name, sizeof name, info.model_code);
    // Bit 0x80 of options adds " AES OUT". Edition 0 reads as a prototype, edition 1 as KX and
    // later editions as LX; for example, edition 1 with the bit set gives "<name> KX AES OUT".
    const bool aes = (info.options & 0x80) != 0;
    char text[64] {};
    if (info.edition == 0)
        std::snprintf(text, sizeof text, "%s prototype", name);
    else if (info.edition == 1)
        std::snprintf(text, sizeof text, aes ? "%s KX AES OUT" : "%s KX", name);
    else
        std::snprintf(text, sizeof text, aes ? "%s LX AES OUT" : "%s LX", name);
    return text;
}

void ZorControlsComponent::updateInfo(const zor_info& info)
{
    // One 64-byte buffer is reused for each field, and snprintf truncates anything longer. For
    // example, firmware 1, 4, 0 shows as "1.4.0".
    char text[64];
    modelValue.setText(modelText(info), juce::dontSendNotification);
    std::snprintf(text, sizeof text, "%u.%u.%u", info.fw_major, info.fw_minor, info.fw_patch);
    picValue.setText(text, juce::dontSendNotification);
    std::snprintf(text, sizeof text, "%u.%u", info.dsp_major, info.dsp_minor);
    dspValue.setText(text, juce::dontSendNotification);
    // The HDMI version shows as three two-digit hex bytes joined by hyphens.
    std::snprintf(text, sizeof text, "%02X-%02X-%02X", info.hdmi[0], info.hdmi[1], info.hdmi[2]);
    hdmiValue.setText(text, juce::dontSendNotification);
    // Both NMR build numbers are zero-padded to three digits; for example, "1.2 007 042".
    std::snprintf(text, sizeof text, "%u.%u %03u %03u", info.nmr_major, info.nmr_minor, info.nmr_build1,
                  info.nmr_build2);
    nmrValue.setText(text, juce::dontSendNotification);
}

void ZorControlsComponent::updateNetworkInfo(const zor_network_info& info)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", info.ip[3], info.ip[2], info.ip[1], info.ip[0]);
    ipValue.setText(text, juce::dontSendNotification);
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", info.mac[0], info.mac[1], info.mac[2],
                  info.mac[3], info.mac[4], info.mac[5]);
    macValue.setText(text, juce::dontSendNotification);
}

// ---- Edits ----------------------------------------------------------------------------

void ZorControlsComponent::comboBoxChanged(juce::ComboBox* box)
{
    // A box with no selection gives -1 and changes nothing.
    const int value = selectedValue(*box);
    if (value < 0)
        return;
    if (box == &inputCombo)
    {
        // Each branch reads the current struct, so only the edited field changes when the whole
        // struct is written back.
        zor_control control;
        controller.getControl(control);
        control.input = value;
        controller.setControl(control, true);
    }
    else if (box == &presetCombo)
    {
        // The preset belongs to the current input, so the change is written into that input's
        // record and sent with its index. An out-of-range input sends nothing.
        zor_control control;
        zor_inputs inputs;
        controller.getControl(control);
        controller.getInputs(inputs);
        if (control.input < 0 || control.input >= ZOR_NUM_INPUTS)
            return;
        inputs.input[control.input].preset = value;
        controller.setInput(inputs.input[control.input], (unsigned) control.input);
    }
    else if (box == &phonoCombo || box == &analogCombo || box == &usbCombo)
    {
        zor_inputs inputs;
        controller.getInputs(inputs);
        (box == &phonoCombo ? inputs.phono_type : box == &analogCombo ? inputs.analog_filter : inputs.usb_audio_class) =
            value;
        controller.setInputGlobals(inputs);
    }
    else if (box == &lineLevelCombo || box == &digitalCombo)
    {
        zor_setup setup;
        controller.getSetup(setup);
        (box == &lineLevelCombo ? setup.line_level : setup.output_digital) = value;
        controller.setSetupNoSpkFmt(setup);
    }
}

void ZorControlsComponent::sliderValueChanged(juce::Slider* slider)
{
    // Volume is sent on every change, including each step of a drag.
    if (slider == &volumeSlider)
    {
        zor_control control;
        controller.getControl(control);
        control.volume_dB = (float) slider->getValue();
        controller.setControl(control, true);
        return;
    }
    // A typed value or a key press ends its change at once; a drag ends with the mouse.
    if (!slider->isMouseButtonDown())
        sendSliderEnd(slider);
}

void ZorControlsComponent::sliderDragEnded(juce::Slider* slider)
{
    // Volume is skipped because its changes were already sent as they happened.
    if (slider != &volumeSlider)
        sendSliderEnd(slider);
}

void ZorControlsComponent::sendSliderEnd(juce::Slider* slider)
{
    const float v = (float) slider->getValue();
    // The balance, centre and sub sliders go to the ad-hoc struct; every other slider goes to
    // setup.
    if (slider == &balanceSlider || slider == &centerSlider || slider == &subSlider)
    {
        zor_adhoc adhoc;
        controller.getAdhoc(adhoc);
        (slider == &balanceSlider ? adhoc.balance : slider == &centerSlider ? adhoc.center_gain_dB : adhoc.sub_gain_dB) =
            v;
        controller.setAdhoc(adhoc);
        return;
    }
    zor_setup setup;
    controller.getSetup(setup);
    if (slider == &brightnessSlider)
        setup.display_brightness = v;
    else if (slider == &standbySlider)
        setup.standby_led = v;
    else
    {
        // The loop stops at the first index whose sliders include this one. A slider matching none
        // of them returns without a write.
        bool found = false;
        for (size_t i = 0; i < ZOR_NUM_ROOMS && !found; ++i)
        {
            found = true;
            if (slider == &erSliders[i])
                setup.clarity_er_ms[i] = v;
            else if (slider == &reverbSliders[i])
                setup.clarity_r_gain_dB[i] = v;
            else if (slider == &rt60Sliders[i])
                setup.clarity_rt60_ms[i] = v;
            else if (slider == &roomGainSliders[i])
                setup.room_gain_dB[i] = v;
            else
                found = false;
        }
        if (!found)
            return;
    }
    controller.setSetupNoSpkFmt(setup);
}

void ZorControlsComponent::buttonClicked(juce::Button* button)
{
    // Toggle state is sent as 1 or 0. Mute belongs to the control struct, and every other toggle
    // to setup.
    const int on = button->getToggleState() ? 1 : 0;
    if (button == &muteToggle)
    {
        zor_control control;
        controller.getControl(control);
        control.mute = on;
        controller.setControl(control, true);
        return;
    }
    zor_setup setup;
    controller.getSetup(setup);
    if (button == &displaySleepToggle)
        setup.display_sleep = on;
    else if (button == &remotePairingToggle)
        setup.remote_pairing = on;
    else if (button == &lockToggle)
        setup.lock_settings = on;
    else if (button == &clarityToggle)
        setup.clarity_tuning = on;
    else if (button == &volumeLockToggle)
        setup.volume_off = on;
    else if (button == &forgetToggle)
        setup.save_off = on;
    else
    {
        // A button that is none of the named toggles and no room mute returns without a write.
        bool found = false;
        for (size_t r = 0; r < ZOR_NUM_ROOMS; ++r)
            if (button == &roomMuteToggles[r])
            {
                setup.room_mute[r] = on;
                found = true;
            }
        if (!found)
            return;
    }
    controller.setSetupNoSpkFmt(setup);
}

void ZorControlsComponent::textEditorTextChanged(juce::TextEditor& editor)
{
    // Only the remote ID is sent per keystroke. Names wait for sendName.
    if (&editor != &remoteIdEditor)
        return;
    zor_setup setup;
    controller.getSetup(setup);
    // Saturated and clamped before it becomes a byte, whatever reached the editor.
    setup.remote_id = (uint8_t) juce::jlimit(0, 255, RemoteIDInputFilter::valueOf(editor.getText()));
    controller.setSetupNoSpkFmt(setup);
}

// Return and focus loss both end a name edit the same way.
void ZorControlsComponent::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    sendName(editor);
}

void ZorControlsComponent::textEditorFocusLost(juce::TextEditor& editor)
{
    sendName(editor);
}

void ZorControlsComponent::sendName(juce::TextEditor& editor)
{
    // Any editor that is neither the network name nor a room name is ignored.
    if (&editor != &networkNameEditor && std::find_if(roomNameEditors.begin(), roomNameEditors.end(), [&editor](auto& e) {
                                             return &e == &editor;
                                         }) == roomNameEditors.end())
        return;
    // copyToUTF8 writes at most ZOR_NAME_MAX bytes plus a terminator. The explicit terminator
    // holds even when that limit cuts the text.
    char name[ZOR_NAME_MAX + 1] {};
    editor.getText().copyToUTF8(name, sizeof name);
    name[ZOR_NAME_MAX] = '\0';
    zor_sanitize_name(name);
    // The editor shows the sanitized name that is sent. Passing false sends no text-change
    // message.
    editor.setText(juce::String::fromUTF8(name), false);

    if (&editor == &networkNameEditor)
    {
        zor_inputs inputs;
        controller.getInputs(inputs);
        // The field is zeroed first, so no old bytes remain after the new name.
        std::memset(inputs.dlna_name, 0, sizeof inputs.dlna_name);
        std::memcpy(inputs.dlna_name, name, sizeof name);
        controller.setInputGlobals(inputs);
        return;
    }
    zor_setup setup;
    controller.getSetup(setup);
    // Only the room whose editor matched has its name replaced before the setup is written.
    for (size_t r = 0; r < ZOR_NUM_ROOMS; ++r)
        if (&editor == &roomNameEditors[r])
            std::memcpy(setup.room_name[r], name, sizeof name);
    controller.setSetupNoSpkFmt(setup);
}

// ---- Layout ---------------------------------------------------------------------------

void ZorControlsComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(pageColour));
}

void ZorControlsComponent::resized()
{
    // Every widget has a fixed position on the 1200 by 800 page. The per-model code at the end
    // then moves or hides widgets placed here, so it has to run after this full layout on each
    // resize.
    controlsGroup.setBounds(8, 4, 364, 140);
    inputLabel.setBounds(20, 24, 60, 24);
    inputCombo.setBounds(84, 24, 276, 24);
    presetLabel.setBounds(20, 52, 60, 24);
    presetCombo.setBounds(84, 52, 276, 24);
    volumeLabel.setBounds(24, 89, 60, 24);
    volumeSlider.setBounds(84, 90, 276, 24);
    muteToggle.setBounds(84, 112, 60, 24);
    volumeLockToggle.setBounds(156, 112, 120, 24);

    setupGroup.setBounds(8, 148, 364, 380);
    std::pair<juce::Label*, juce::Component*> setupRows[] = {
        { &phonoLabel, &phonoCombo },
        { &analogLabel, &analogCombo },
        { &usbLabel, &usbCombo },
        { &lineLevelLabel, &lineLevelCombo },
        { &digitalLabel, &digitalCombo },
        { &networkNameLabel, &networkNameEditor },
        { &displaySleepLabel, &displaySleepToggle },
        { &brightnessLabel, &brightnessSlider },
        { &standbyLabel, &standbySlider },
        { &remotePairingLabel, &remotePairingToggle },
        { &remoteIdLabel, &remoteIdEditor },
        { &lockLabel, &lockToggle },
        { &forgetLabel, &forgetToggle },
    };
    // setupRows has one entry per setupRowY value, in the same order.
    for (size_t i = 0; i < std::size(setupRows); ++i)
    {
        setupRows[i].first->setBounds(20, setupRowY[i], 156, 24);
        setupRows[i].second->setBounds(184, setupRowY[i], 176, 24);
    }

    clarityGroup.setBounds(380, 4, 372, 424);
    clarityToggle.setBounds(400, 27, 176, 24);
    for (size_t b = 0; b < ZOR_NUM_ROOMS; ++b)
    {
        // The four clarity bands start at y = 49, 137, 225 and 313.
        const int y = 49 + 88 * (int) b;
        bandTitles[b].setBounds(400, y, 120, 24);
        erLabels[b].setBounds(392, y + 20, 120, 24);
        reverbLabels[b].setBounds(392, y + 44, 120, 24);
        rt60Labels[b].setBounds(392, y + 68, 120, 24);
        erSliders[b].setBounds(520, y + 20, 212, 24);
        reverbSliders[b].setBounds(520, y + 44, 212, 24);
        rt60Sliders[b].setBounds(520, y + 68, 212, 24);
    }

    roomsGroup.setBounds(380, 432, 372, 224);
    for (size_t r = 0; r < ZOR_NUM_ROOMS; ++r)
    {
        // Room rows start at y = 449, 497, 545 and 593, with the mute, gain label and slider 23
        // pixels lower.
        const int y = 449 + 48 * (int) r;
        roomTitles[r].setBounds(396, y, 80, 24);
        roomNameEditors[r].setBounds(512, y, 228, 24);
        roomMuteToggles[r].setBounds(400, y + 23, 68, 24);
        roomGainLabels[r].setBounds(464, y + 23, 40, 24);
        roomGainSliders[r].setBounds(508, y + 23, 232, 24);
    }

    adhocGroup.setBounds(8, 532, 364, 124);
    balanceLabel.setBounds(24, 559, 120, 24);
    centerLabel.setBounds(24, 585, 120, 24);
    subLabel.setBounds(24, 612, 120, 24);
    balanceSlider.setBounds(148, 559, 212, 24);
    centerSlider.setBounds(148, 585, 212, 24);
    subSlider.setBounds(148, 612, 212, 24);

    infoGroup.setBounds(760, 432, 260, 224);
    juce::Label* infoCaptions[] = { &modelLabel, &picLabel, &dspLabel, &hdmiLabel, &nmrLabel, &ipLabel, &macLabel };
    juce::Label* infoValues[] = { &modelValue, &picValue, &dspValue, &hdmiValue, &nmrValue, &ipValue, &macValue };
    for (size_t i = 0; i < std::size(infoRowY); ++i)
    {
        infoCaptions[i]->setBounds(764, infoRowY[i], 100, 24);
        infoValues[i]->setBounds(872, infoRowY[i], 130, 24);
    }

    channelMapGroup.setBounds(760, 4, 260, 424);
    channelMap.setBounds(776, 24, 230, 392);

    // Model A has no channel map, so the map is hidden on every layout.
    if (model == ZOR_MODEL_A)
    {
        channelMapGroup.setVisible(false);
        channelMap.setVisible(false);
    }

    if (model != ZOR_MODEL_UNIT)
    {
        // Each of the next three rows moves 35 pixels further below the phono row. With phono at
        // 165 they land at 200, 235 and 270, closing the gap left by the hidden digital row.
        if (edition < 2)
        {
            digitalLabel.setVisible(false);
            digitalCombo.setVisible(false);
            const int phonoY = phonoLabel.getY();
            const int x = phonoCombo.getX();
            juce::Label* labels[] = { &analogLabel, &usbLabel, &lineLevelLabel };
            juce::ComboBox* boxes[] = { &analogCombo, &usbCombo, &lineLevelCombo };
            for (int i = 0; i < 3; ++i)
            {
                labels[i]->setTopLeftPosition(labels[i]->getX(), phonoY + 35 * (i + 1));
                boxes[i]->setTopLeftPosition(x, phonoY + 35 * (i + 1));
            }
        }
        // Every model except the unit stops here; the rest applies only to the unit.
        return;
    }

    // The 16-channel unit of the oldest generation has no analog, digital or network section.
    for (juce::Component* comp : std::initializer_list<juce::Component*> {
             &volumeLockToggle, &phonoLabel, &phonoCombo, &analogLabel, &analogCombo, &digitalLabel, &digitalCombo,
             &usbLabel, &usbCombo, &lineLevelLabel, &lineLevelCombo, &networkNameLabel, &networkNameEditor, &nmrLabel,
             &nmrValue, &ipLabel, &ipValue, &macLabel, &macValue })
        comp->setVisible(false);
    // Rows from display sleep to forget changes move up from y = 165 in 28-pixel steps to fill the
    // rows hidden above. The seven rows end at 333, and y finishes at 361.
    const int spacing = setupRowY[1] - setupRowY[0];
    int y = setupRowY[0];
    for (size_t i = 6; i < std::size(setupRows); ++i, y += spacing)
    {
        setupRows[i].first->setTopLeftPosition(setupRows[i].first->getX(), y);
        setupRows[i].second->setTopLeftPosition(setupRows[i].second->getX(), y);
    }
    setupGroup.setBounds(8, 148, 364, 224);
    // With y = 361 and a spacing of 28, this gives 333 + 44.8, so the ad-hoc group starts at 377
    // and its three rows follow 26 pixels apart.
    const int adhocY = (int) ((y - spacing) + 1.6 * spacing);
    adhocGroup.setTopLeftPosition(8, adhocY);
    juce::Label* adhocLabels[] = { &balanceLabel, &centerLabel, &subLabel };
    juce::Slider* adhocSliders[] = { &balanceSlider, &centerSlider, &subSlider };
    for (int i = 0; i < 3; ++i)
    {
        adhocLabels[i]->setTopLeftPosition(24, adhocY + 26 * (i + 1));
        adhocSliders[i]->setTopLeftPosition(148, adhocY + 26 * (i + 1));
    }
    // The info group is shortened because the NMR, IP and MAC rows are hidden.
    infoGroup.setBounds(760, 432, 260, 145);
}
