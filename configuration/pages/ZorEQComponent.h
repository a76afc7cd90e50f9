// One equaliser cell of an output strip: filter type, channel link menu,
// frequency, gain and Q. It keeps no device data and writes nothing: it tells
// its listeners of every user change.
#pragma once

#include "FreqSlider.h"
#include "QFactorSlider.h"
#include "device/zor_settings.h"
#include "widgets/MultiselectComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZorEQComponent : public juce::Component,
                       public juce::ComboBox::Listener,
                       public MultiselectComboBox::Listener,
                       public juce::Slider::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void eqChanged(int channel, int cell) = 0;
        virtual void eqLinkChanged(int channel, int cell) = 0;
    };

    ZorEQComponent();
    ~ZorEQComponent() override;

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    /** Shows a cell without notification; the values become the sliders' double-click values. */
    void setEqValues(const zor_eq& eq);
    /** The cell as the device takes it (type = menu id - 1). */
    zor_eq getEqValues() const;
    /** Enables the sliders that the selected type uses. */
    void updateEnabledControls();

    /** Which sliders a type menu id uses: bit 0 frequency, bit 1 gain, bit 2 Q. */
    static int slidersForTypeId(int id);

    void resized() override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void multiselectComboBoxChanged(MultiselectComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;

    juce::ComboBox typeMenu { "eq type menu" };
    MultiselectComboBox linkMenu { "channel link menu" };
    FreqSlider frequencySlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Slider gainSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    QFactorSlider qSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label frequencyLabel { "frequency label", "f" }, gainLabel { "gain label", "g" },
        qLabel { "q factor label", "q" };
    int channel = 0;
    int cell = 0;

private:
    template <typename Call> void notify(Call call);
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE(ZorEQComponent)
};
