// Helpers for component tests: pump the message loop, save a snapshot.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zortest {

/** Runs the message loop for about `ms` milliseconds so that asynchronous
    updates and timers are delivered. */
inline void pumpMessages(int ms = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

/** Renders the component into an image and writes it as a PNG into the test
    output folder (a build artefact reviewers can look at). Returns the file. */
inline juce::File saveSnapshot(juce::Component& c, const juce::String& name)
{
    juce::File dir(ZOR_TEST_OUTPUT_DIR);
    dir.createDirectory();
    auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    juce::File out = dir.getChildFile(name + ".png");
    out.deleteFile();
    juce::FileOutputStream stream(out);
    juce::PNGImageFormat png;
    if (stream.openedOk())
        png.writeImageToStream(image, stream);
    return out;
}

} // namespace zortest
