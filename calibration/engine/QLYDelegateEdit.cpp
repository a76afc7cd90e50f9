// The edit protocol of the tuning panels: the editing copy's working mixer
// becomes the applied mixer, while a control moves (live) or when an edit is
// complete (committed).
#include "QLYDelegate.h"

void QLYDelegate::liveEdit()
{
    setMixer(projectImage.mixer, false);
}

void QLYDelegate::commitEdit()
{
    setMixer(projectImage.mixer, true);
}
