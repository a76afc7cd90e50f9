/*
 * Hosts the four configuration pages as tabs and passes controller changes to the pages that show
 * them. The pages are owned here through unique_ptrs and are added without tab ownership; the
 * destructor clears the tabs before those members are destroyed. updatePresets and updateInputs
 * each fetch the other record from the controller, because the Inputs page needs both. Both finish
 * through updateMisc, which fills any record passed as null from the controller.
 */
#include "ZorMainComponent.h"

#include "controller/ZorDelegate.h"

namespace {

// The program's logo: white artwork in a 319.177 x 61.563 view box.
const char* const logoSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 319.177 61.563">)"
    R"(<path fill="#ffffff" d="M0 0H60V10L16 51.563H60V61.563H0V51.563L44 10H0Z"/>)"
    R"(<path fill="#ffffff" fill-rule="evenodd" d="M75 0H135V61.563H75ZM87 12V49.563H123V12Z"/>)"
    R"(<path fill="#ffffff" fill-rule="evenodd" d="M150 0H200L210 10V28L200 36L212 61.563H199L188 38H162V61.563H150ZM162 12V26H198V12Z"/>)"
    R"(<path fill="#ffffff" d="M230 27H319.177V34.563H230Z"/>)"
    R"(</svg>)";

} // namespace

ZorMainComponent::ZorMainComponent(ZorDelegate& c, int width, int height)
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop), controller(c)
{
    // If the logo fails to parse, logo stays null and paintOverChildren draws nothing.
    if (auto xml = juce::parseXML(logoSvg))
        logo = juce::Drawable::createFromSVG(*xml);

    soundSettings = std::make_unique<ZorSoundSettingsComponent>(controller);
    inputs = std::make_unique<ZorInputsComponent>(controller, 0);
    outputs = std::make_unique<ZorOutputsComponent>(controller, width, height);
    controls = std::make_unique<ZorControlsComponent>(controller);

    setTabBarDepth(30);
    // Passing false means the tab component does not delete the pages; the unique_ptr members do.
    addTab("Sound Settings", juce::Colour(tabColour), soundSettings.get(), false);
    addTab("Inputs", juce::Colour(tabColour), inputs.get(), false);
    addTab("Outputs", juce::Colour(tabColour), outputs.get(), false);
    addTab("Misc", juce::Colour(tabColour), controls.get(), false);

    setCurrentTabIndex(0);
    setOutline(0);
    resized();
    repaint();
    setSize(width, height);
}

ZorMainComponent::~ZorMainComponent()
{
    clearTabs();
}

void ZorMainComponent::updatePresets(const zor_presets* presets)
{
    // The presets pointer must not be null, because it is dereferenced for all three pages.
    zor_inputs in;
    controller.getInputs(in);
    soundSettings->updatePresets(*presets);
    inputs->updateInputs(in, *presets);
    updateMisc(nullptr, nullptr, presets);
}

void ZorMainComponent::updateInputs(const zor_inputs* in)
{
    zor_presets presets;
    controller.getPresets(presets);
    inputs->updateInputs(*in, presets);
    updateMisc(in, nullptr, nullptr);
}

void ZorMainComponent::updateMisc(const zor_inputs* in, const zor_control* control, const zor_presets* presets)
{
    zor_inputs currentInputs;
    zor_control currentControl;
    zor_presets currentPresets;
    // Each null record is replaced by a local copy taken from the controller; the locals outlive
    // their only use in updateControls below.
    if (in == nullptr)
    {
        controller.getInputs(currentInputs);
        in = &currentInputs;
    }
    if (control == nullptr)
    {
        // The control record is copied from the controller's current state rather than fetched
        // through a getter.
        currentControl = controller.state.current.control;
        control = &currentControl;
    }
    if (presets == nullptr)
    {
        controller.getPresets(currentPresets);
        presets = &currentPresets;
    }
    controls->updateControls(*in, *control, *presets);
}

void ZorMainComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}

void ZorMainComponent::paintOverChildren(juce::Graphics& g)
{
    if (logo == nullptr)
        return;
    // The box is 160 px wide and sits 4 px from the right and top. It is as tall as the tab bar
    // less 9 px, so with the 30 px bar it is 21 px. The logo is scaled into it, right-aligned and
    // centred vertically.
    const juce::Rectangle<float> area((float) (getWidth() - 160 - 4), 4.0f, 160.0f,
                                      (float) (getTabBarDepth() - 4 - 4 - 1));
    logo->drawWithin(g, area, juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid, 1.0f);
}

void ZorMainComponent::currentTabChanged(int newCurrentTabIndex, const juce::String&)
{
    // Every tab is recoloured on each change, so only the new current tab carries
    // currentTabColour.
    for (int i = 0; i < getNumTabs(); ++i)
        setTabBackgroundColour(i, juce::Colour(i == newCurrentTabIndex ? currentTabColour : tabColour));
}
