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
