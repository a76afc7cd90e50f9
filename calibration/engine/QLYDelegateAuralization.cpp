// The headphone chain of playback mode 1: its filters, convolvers, renderers
// and head tracker.
#include "QLYDelegate.h"
#include "PlaybackState.h"

void QLYDelegate::clearHeadphoneFilters()
{
}

bool QLYDelegate::openHeadTracker()
{
    return true;
}

void QLYDelegate::closeHeadTracker()
{
}

bool QLYDelegate::startHeadphoneChain()
{
    return true;
}

void QLYDelegate::freeHeadphoneConvolvers()
{
}

bool QLYDelegate::initRenderers()
{
    return true;
}

void QLYDelegate::freeRenderers()
{
}

void processHeadphoneChain(const NoiseSnapshot&, float*, float*, int)
{
}

void QLYDelegate::copyAuralizationPresets()
{
    if (dialogs == nullptr)
        return;
    std::unique_ptr<AuralizationPresetCopyBody> body = dialogs->createAuralizationPresetCopyDialog(*this);
    if (body == nullptr)
        return;
    zor::ui::DialogWindow window;
    window.icon = zor::ui::Icon::Info;
    window.title = "Copy Auralization Presets:";
    window.message = "\n\n";
    window.buttons = {{"Continue", 1, false}, {"Cancel", 0, true}};
    if (ui.showDialog(window, *body) != 1)
        return;
    const int src = body->getSourcePreset();
    const int dst = body->getDestinationPreset();
    if (src < 0 || dst < 0 || src >= QLY_PROJECT_PRESETS || dst >= QLY_PROJECT_PRESETS || src == dst)
        return;
    qly_noise_settings& n = engineState().project.noise;
    for (int k = 0; k < QLY_PROJECT_SPKS; ++k) {
        n.spk_azi[k][dst] = n.spk_azi[k][src];
        n.spk_ele[k][dst] = n.spk_ele[k][src];
    }
    n.mic_L[dst] = n.mic_L[src];
    n.mic_R[dst] = n.mic_R[src];
    n.mic_R_delay[dst] = n.mic_R_delay[src];
    n.mic_LR_dist[dst] = n.mic_LR_dist[src];
    n.bin_LR_swap[dst] = n.bin_LR_swap[src];
    n.brir[dst] = n.brir[src];
    projectImage.noise = n;
    setNoiseSettings(projectImage.noise);
}
