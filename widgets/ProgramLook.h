// What both programs' looks share beyond their colour tables: the typeface
// their page layouts are measured for, and the colours and drawing that make
// the framework's own file chooser legible on their dark pages.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorlook {

/** Makes `family` the look's sans-serif face when it is installed with both a
    "Regular" and a "Bold" style; otherwise leaves the platform's default face
    and says so once on the standard error stream. Returns whether the face is
    used. */
bool useTypeface(juce::LookAndFeel& look, const juce::String& family);

/** Whether `family` is installed with a "Regular" and a "Bold" style. */
bool typefaceInstalled(const juce::String& family);

/** The colours of the file chooser window that the look must set: its title
    (drawn on the window's background, the look's alert-window background) and
    its file list's texts and selection (drawn on the look's list background). */
struct ChooserColours
{
    juce::Colour title;
    juce::Colour listText;
    juce::Colour selection;     ///< a selected row's background
    juce::Colour selectedText;
};

/** Sets the chooser's colour ids in the look. */
void setChooserColours(juce::LookAndFeel& look, const ChooserColours& colours);

/** A file list row as the framework draws it, but with the size and date in
    the row's text colour at reduced alpha instead of a fixed dark grey. */
void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::String& filename,
                        juce::Image* icon, const juce::String& fileSizeDescription,
                        const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                        juce::DirectoryContentsDisplayComponent&, juce::LookAndFeel& look);

/** The chooser's "up" button with its arrow in `arrow`. */
juce::Button* createGoUpButton(juce::Colour arrow);

/** A frame of the window's border thickness in `colour`, so that a window
    without a title bar (the file chooser) stands out from the page behind it. */
void drawWindowFrame(juce::Graphics&, int w, int h, const juce::BorderSize<int>& border, juce::Colour colour);

}  // namespace zorlook
