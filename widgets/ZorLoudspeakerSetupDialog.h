// Common interface of the loudspeaker setup dialogs. A dialog is a content
// component only: the caller builds the modal window around it, runs it and
// then asks it for the setup the user chose.
#pragma once

#include "zor_models.h"

class ZorLoudspeakerSetupDialog
{
public:
    virtual ~ZorLoudspeakerSetupDialog() = default;

    /** Fills setup from the dialog's controls, normalised for the dialog's model. */
    virtual void getSetup(zor_speaker_setup& setup) const = 0;
};
