// The framework's UI host on a real (virtual) display: each call blocks in its
// modal loop until a "user" (a timer acting on the foremost modal window)
// answers, and returns the code of the button pressed.
#include <gtest/gtest.h>

#include "Clock.h"
#include "JuceUIHost.h"
#include "gui_test_util.h"
#include "modal_user.h"

#include "calibration/app/KESTROVANLookAndFeel.h"
#include "configuration/app/KESTROVANLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

using namespace zor::ui;

namespace {

using User = zortest::ModalUser;

// The codes are not in button order, and "Zor 8" carries 0, the same code that the Escape case in
// the first test expects back.
const std::vector<Button> kModelButtons = { { "Zor 2", 1 }, { "Zor 4", 2 }, { "Zor 8", 0 }, { "Zor 16", 3 } };

// Each answer is queued on the user before the call it answers, because that call blocks until its
// box is answered.
TEST(JuceUIHost, BoxesBlockUntilAButtonAndReturnItsCode)
{
    JuceUIHost host;
    User user;

    user.click("Zor model", "Zor 16");
    // The result is the code given with the clicked button, here 3 for "Zor 16".
    EXPECT_EQ(host.ask(Icon::Info, "Zor model", "Choose the Zor model.", kModelButtons), 3);

    user.pressKey("Zor model", juce::KeyPress::escapeKey);
    EXPECT_EQ(host.ask(Icon::Info, "Zor model", "Choose the Zor model.", kModelButtons), 0);

    user.pressKey("Measure", juce::KeyPress::escapeKey);
    // Here Cancel is the button marked true, and Escape returns its code, 5, where the model box
    // above gave 0.
    EXPECT_EQ(host.ask(Icon::Info, "Measure", "", { { "Continue", 1 }, { "Cancel", 5, true } }), 5);

    user.click("Can not connect to Zor", "Retry");
    // okCancel is true for its first button ("Retry") and false when Escape is pressed.
    EXPECT_TRUE(host.okCancel(Icon::Info, "Can not connect to Zor", "Make sure ...", "Retry", "Continue Offline"));

    user.pressKey("Can not connect to Zor", juce::KeyPress::escapeKey);
    EXPECT_FALSE(host.okCancel(Icon::Info, "Can not connect to Zor", "Make sure ...", "Retry", "Continue Offline"));

    user.click("Quit", "Don't Save");
    // yesNoCancel returns 2 for its second button, "Don't Save".
    EXPECT_EQ(host.yesNoCancel(Icon::Question, "Quit", "Save?", "Save", "Don't Save", "Cancel"), 2);

    user.click("Error", "OK");
    host.alert(Icon::Warning, "Error", "Unable to load the file.\n");
    // The user is expected to have used every answer queued on it.
    EXPECT_TRUE(user.done());
}

TEST(JuceUIHost, AsyncAlertReturnsAtOnceAndStaysOpen)
{
    JuceUIHost host;
    // alertAsync comes back before any button is pressed, so the box is already the modal
    // component here and the user is made only afterwards.
    host.alertAsync(Icon::Warning, "YLMO", "Not now.");
    auto* modal = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->getName(), "YLMO");
    User user;
    user.click("YLMO", "OK");
    // Runs the message loop in 10 ms slices, at most 200 of them (about 2 s), until the box is
    // gone, since nothing else here dispatches the click.
    for (int i = 0; i < 200 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST(JuceUIHost, ComboWindowReturnsTheSelectedItemAndButton)
{
    JuceUIHost host;
    User user;
    // The step returns false for a window it cannot act on, one without the "Measurement" combo
    // box, and true once it has selected the third item (index 2).
    user.then([](juce::Component& c) {
        auto* alert = dynamic_cast<juce::AlertWindow*>(&c);
        if (alert == nullptr || alert->getComboBoxComponent("Measurement") == nullptr)
            return false;
        alert->getComboBoxComponent("Measurement")->setSelectedItemIndex(2);
        return true;
    });
    user.click("Gain/Delay", "Continue");

    ComboWindow w;
    w.title = "Gain/Delay";
    w.text = "Estimate gain/delay trim\nfor microphone position:";
    w.comboName = "Measurement";
    w.items = { "Mic 1", "Mic 2", "Mic 3" };
    w.buttons = { { "Continue", 1 }, { "Cancel", 0, true } };
    // The result pairs the pressed button's code (1 for Continue) with the index of the combo item
    // selected.
    const auto choice = host.showComboWindow(w);
    EXPECT_EQ(choice.result, 1);
    EXPECT_EQ(choice.index, 2);
}

TEST(JuceUIHost, DialogShowsTheCallersBodyAndLeavesItToTheCaller)
{
    JuceUIHost host;
    // The body and its toggle belong to the test; the dialog must put the body into its window and
    // take it out again before returning, which the last check confirms.
    juce::Component body;
    body.setSize(200, 60);
    juce::ToggleButton misc("Misc");
    misc.setBounds(10, 10, 100, 24);
    body.addAndMakeVisible(misc);

    User user;
    user.then([&](juce::Component& c) {
        // Only a window that holds the body's toggle is acted on.
        if (!c.isParentOf(&misc))
            return false;
        misc.triggerClick();
        return true;
    });
    user.click("Open Settings", "Continue");
    EXPECT_EQ(host.showDialog({ Icon::Info, "Open Settings", "", { { "Continue", 1 }, { "Cancel", 0, true } } }, body),
              1);
    // The click made inside the dialog stays on the caller's toggle after the dialog closes.
    EXPECT_TRUE(misc.getToggleState());
    EXPECT_EQ(body.getParentComponent(), nullptr);
}

TEST(JuceUIHost, TaskRunsItsBodyOffTheMessageThreadToTheEnd)
{
    JuceUIHost host;
    // Starts true, so a body that never ran would fail the check below.
    std::atomic<bool> onMessageThread{ true };
    const bool completed = host.runTask({ "Reading data from Zor...", false, false }, [&](Task& task) {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        task.setProgress(-1);
        task.setStatusMessage("Reading");
        // Keeps the body running for 150 ms before it returns and the task completes.
        task.wait(150);
    });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(onMessageThread);
}

TEST(JuceUIHost, CancelEndsATaskThatPollsAndReportsIt)
{
    JuceUIHost host;
    User user;
    // Cancel is queued before runTask, to be pressed on the task's window titled "Measuring...".
    user.click("Measuring...", "Cancel");
    std::atomic<bool> sawExit{ false };
    const bool completed = host.runTask({ "Measuring...", true, true }, [&](Task& task) {
        const auto start = nowMs();
        // Left alone the body would run for 20000 ms by nowMs; polling threadShouldExit every 10
        // ms lets Cancel end it early.
        while (nowMs() - start < 20000)
        {
            if (task.threadShouldExit())
            {
                sawExit = true;
                return;
            }
            task.wait(10);
        }
    });
    // A cancelled task makes runTask return false, and sawExit shows the body itself saw the
    // request and returned.
    EXPECT_FALSE(completed);
    EXPECT_TRUE(sawExit);
}

TEST(JuceUIHost, ABoxFromTheTaskThreadIsShownOnTheMessageThread)
{
    JuceUIHost host;
    User user;
    user.click("HDMI", "Continue");
    int answer = -1;
    const bool completed = host.runTask({ "HDMI Firmware", false, false }, [&](Task&) {
        // ask is called on the task thread; it returns 4 only after the box, shown on the message
        // thread, is answered.
        answer = host.ask(Icon::Info, "HDMI", "Could not save HDMI version to eeprom.\n", { { "Continue", 4 } });
    });
    EXPECT_TRUE(completed);
    EXPECT_EQ(answer, 4);
}

// Depth-first search of the descendants of `c` for the first FileBrowserComponent; `c` itself is
// not tested, and null comes back when none is found.
juce::FileBrowserComponent* findBrowser(juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* b = dynamic_cast<juce::FileBrowserComponent*>(child))
            return b;
        if (auto* b = findBrowser(*child))
            return b;
    }
    return nullptr;
}

// The framework's own (non-native) save chooser: a name typed without an
// extension comes back with the chooser's, and an existing file of that full
// name is overwritten only after the question; Cancel shows the chooser again.
TEST(JuceUIHost, SaveChooserAddsItsExtensionAndAsksBeforeOverwritingTheFullName)
{
    // A folder name not yet in the temp directory, so the files made here meet no others.
    const juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getNonexistentChildFile("zor-juce-save-chooser", "");
    ASSERT_TRUE(dir.createDirectory());
    // The file the overwrite questions below are about; it holds "kept" so its content can be
    // checked at the end.
    ASSERT_TRUE(dir.getChildFile("room1.zorc").replaceWithText("kept"));
    const juce::String title = "Save measurement data as...";
    const FileRequest request { FileMode::Save, title.toStdString(), dir.getFullPathName().toStdString(), "*.zorc",
                                true, false };
    // The full path expected back for a file name in the test folder.
    const auto path = [&](const char* name) { return dir.getChildFile(name).getFullPathName().toStdString(); };

    JuceUIHost host;
    User user;
    // Types the name into the chooser and presses Save once it can be pressed.
    const auto type = [&](const juce::String& name) {
        // Acts only on the window with the chooser's title; it returns false while the browser or
        // the Save button is missing or Save is disabled.
        user.then(title, [name](juce::Component& c) {
            auto* browser = findBrowser(c);
            auto* save = zortest::findButton(c, "Save");
            if (browser == nullptr || save == nullptr)
                return false;
            // Sets the name only when it differs, so a step run again does not reset a name
            // already typed.
            if (browser->getSelectedFile(0).getFileName() != name)
                browser->setFileName(name);
            if (!save->isEnabled())
                return false;
            save->triggerClick();
            return true;
        });
    };

    // No "room2.zorc" exists, so no question is asked and ".zorc" is appended.
    type("room2");
    EXPECT_EQ(host.chooseFile(request), path("room2.zorc"));

    type("room1");
    // Cancel on the question shows the chooser again, so a second typing step is queued for this
    // same call, which then returns room3.zorc.
    user.click("File already exists", "Cancel");
    type("room3");
    EXPECT_EQ(host.chooseFile(request), path("room3.zorc"));

    type("room1");
    user.click("File already exists", "Overwrite");
    EXPECT_EQ(host.chooseFile(request), path("room1.zorc"));

    // A name with a dot in it gets the extension too, and the question is
    // about the full name.
    type("notes.txt");
    // "notes.txt" keeps its dot and still gets ".zorc" appended.
    EXPECT_EQ(host.chooseFile(request), path("notes.txt.zorc"));
    // Only "room 1.5m.zorc" exists, so the question for "room 1.5m" shows the check is made on the
    // full name with the extension.
    ASSERT_TRUE(dir.getChildFile("room 1.5m.zorc").replaceWithText("kept"));
    type("room 1.5m");
    user.click("File already exists", "Cancel");
    type("room 1.8m");
    EXPECT_EQ(host.chooseFile(request), path("room 1.8m.zorc"));
    EXPECT_TRUE(user.done());
    // chooseFile only returns a path, so the file stays "kept" even after Overwrite was answered.
    EXPECT_EQ(dir.getChildFile("room1.zorc").loadFileAsString(), "kept");
    EXPECT_EQ(dir.getChildFile("room 1.5m.zorc").loadFileAsString(), "kept");
    dir.deleteRecursively();
}

// Draws into an image and notes every glyph drawn: where its baseline starts
// (in the painted component's coordinates) and in which font.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Drawn
    {
        int glyph;
        float x, y;
        juce::Font font;
    };

    explicit GlyphRecorder(const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer(image) {}

    void drawGlyph(int glyph, const juce::AffineTransform& t) override
    {
        // mat02 and mat12 are the translation of the glyph's transform, that is, where its
        // baseline starts.
        drawn.push_back({ glyph, t.mat02, t.mat12, getFont() });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyph, t);
    }

    std::vector<Drawn> drawn;
};

// Checks that every glyph of an alert window's message is drawn inside the
// window, the glyphs of `name` one after another among them; and that the
// window's text is the message with line breaks added at most.
void expectWhollyInside(juce::AlertWindow& alert, const juce::String& title, const juce::String& message,
                        const juce::String& name)
{
    // Glyphs drawn in any other font, such as the title's or the buttons', are left out below.
    const juce::Font font = alert.getLookAndFeel().getAlertWindowMessageFont();
    juce::Image image(juce::Image::ARGB, alert.getWidth(), alert.getHeight(), true);
    GlyphRecorder recorder(image);
    {
        juce::Graphics g(recorder);
        // Paints only the window itself onto the image; the cast reaches paint through Component.
        static_cast<juce::Component&>(alert).paint(g);
    }

    // The glyphs of a text in the font, and where each starts (one more: where the last ends).
    const auto glyphsOf = [&](const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xs) {
        glyphs.clear();
        xs.clear();
        font.getGlyphPositions(text, glyphs, xs);
    };
    // The message's glyphs by code, with their widths; spaces draw nothing.
    juce::Array<int> glyphs;
    juce::Array<float> xs;
    glyphsOf(" ", glyphs, xs);
    // -1 when the font has no glyph for a space, so then no drawn glyph is dropped as a space.
    const int space = glyphs.isEmpty() ? -1 : glyphs[0];
    glyphsOf(message, glyphs, xs);
    std::map<int, float> widths;
    // Widths are kept per glyph code, from the next glyph's start minus its own; a glyph that
    // repeats keeps its last width.
    for (int i = 0; i < glyphs.size(); ++i)
        widths[glyphs[i]] = xs[i + 1] - xs[i];
    // Counts characters other than spaces and line breaks; for "ab c\nd", 6 - 2 gives 4.
    const int letters = message.length() - message.retainCharacters(" \n").length();

    std::vector<GlyphRecorder::Drawn> drawn;
    for (const auto& d : recorder.drawn)
        if (d.font == font && d.glyph != space)
            drawn.push_back(d);
    EXPECT_EQ((int) drawn.size(), letters) << "every letter of the message is drawn";
    int outside = 0;
    // A glyph is outside when its start plus its width passes the right edge, or its baseline lies
    // above or below the window.
    for (const auto& d : drawn)
        if (d.x < 0.0f || d.x + widths[d.glyph] > (float) alert.getWidth() || d.y < 0.0f
            || d.y > (float) alert.getHeight())
            ++outside;
    EXPECT_EQ(outside, 0) << "glyphs drawn outside the " << alert.getWidth() << " x " << alert.getHeight()
                          << " window";

    // The whole name, its end included, among them.
    glyphsOf(name, glyphs, xs);
    size_t at = 0;
    // Looks for the name's glyphs as one run in drawing order; with none found, `at` stops one
    // past the last place it could start, e.g. 10 drawn and a name of 4 leave `at` at 7, and 7 + 4
    // > 10 fails the assertion.
    while (at + (size_t) glyphs.size() <= drawn.size())
    {
        size_t i = 0;
        while (i < (size_t) glyphs.size() && drawn[at + i].glyph == glyphs[(int) i])
            ++i;
        if (i == (size_t) glyphs.size())
            break;
        ++at;
    }
    ASSERT_LE(at + (size_t) glyphs.size(), drawn.size()) << "the name is not drawn whole";
    const auto& last = drawn[at + (size_t) glyphs.size() - 1];
    // The name's last glyph must end within the window, so the end of the name is not cut off.
    EXPECT_LE(last.x + widths[last.glyph], (float) alert.getWidth()) << "the name's last letter";

    // The box's text (as the framework gives it to a screen reader) is the
    // message with line breaks added.
    EXPECT_EQ(alert.getDescription().removeCharacters("\n"), (title + ". " + message).removeCharacters("\n"));
    // Breaks are added within the word that holds the name only: the
    // framework breaks the rest at spaces itself, balancing its lines.
    const juce::String full = title + ". " + message;
    const int nameAt = full.indexOf(name);
    ASSERT_GE(nameAt, 0);
    // Widens from the name to the whitespace on each side; the folder holds a space, so the word
    // starts at "Measurements/2024/".
    int wordStart = nameAt, wordEnd = nameAt + name.length();
    while (wordStart > 0 && !juce::CharacterFunctions::isWhitespace(full[wordStart - 1]))
        --wordStart;
    while (wordEnd < full.length() && !juce::CharacterFunctions::isWhitespace(full[wordEnd]))
        ++wordEnd;
    // The text before and after that word must come back unchanged, line breaks included, so every
    // added break lies within the word.
    EXPECT_TRUE(alert.getDescription().startsWith(full.substring(0, wordStart))) << alert.getDescription();
    EXPECT_TRUE(alert.getDescription().endsWith(full.substring(wordEnd))) << alert.getDescription();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(alert.getScreenBounds());
    ASSERT_NE(display, nullptr);
    // The window must also lie within the usable area of the display it is on.
    EXPECT_TRUE(display->userArea.contains(alert.getScreenBounds()));
}

// A box that names a path with a long name in it, in each program's look and
// the framework's, of every kind: the window shows the whole path, broken
// over lines where it is too wide for the box, its end (the name the user
// typed) included. A picture of each box is kept.
TEST(JuceUIHost, ALongPathInABoxIsShownWholeWithinTheBox)
{
    // Built from "LivingRoomSeatN-" pieces until at least 245 long, then cut to 240 and ended with
    // "final", giving 245 characters.
    juce::String name;  // 245 characters, without a space
    for (int seat = 1; name.length() < 245; ++seat)
        name << "LivingRoomSeat" << seat << "-";
    name = name.substring(0, 240) + "final";
    ASSERT_EQ(name.length(), 245);
    const juce::String folder = "/home/user/Zor Measurements/2024/";
    const juce::String errorTitle = "An error occured while saving the measurement.\n";

    struct Row
    {
        const char* what;
        BoxKind kind;
        Icon icon;
        juce::String title, message, name, button;
    };
    // Each row's name is the part of its message that must be drawn whole, ending with the path's
    // last word; its button is the one the user clicks to close the box.
    const Row rows[] = {
        { "message", BoxKind::Message, Icon::Warning, errorTitle,
          "The name of this project is too long for the files saved with it:\n" + folder + name
              + ".zorc\nPlease save it under a name of at most 223 characters, not counting \".zorc\" (an accented "
                "or non-Latin letter counts as two or more).",
          name + ".zorc", "OK" },
        { "ok-cancel", BoxKind::OkCancel, Icon::Info, "Export", "Could not write " + folder + name
              + ".zor because the disk is full. Try again?", name + ".zor", "Cancel" },
        { "yes-no-cancel", BoxKind::YesNoCancel, Icon::Question, "Report",
          "The report " + folder + name + ".pdf is there already. Replace it?", name + ".pdf", "No" },
        { "unsettled", BoxKind::Message, Icon::Warning, "ERROR!",
          "An unfinished save in this project's folder could not be checked or finished:\nCould not look up "
              + folder + "." + name + ".zorc-journal: Input/output error\nThe project was not opened, as its files "
                "may be a mix of two saves. Please check the disk, then open the project again.",
          "." + name + ".zorc-journal:", "OK" },
        { "save-failed", BoxKind::Message, Icon::Warning, errorTitle,
          "Please try to save again in a different directory.\nCould not write " + folder + "." + name
              + "_measurement.wav-saving.tmp.tmp: No space left on device\nThe previously saved files of the project "
                "are unchanged.",
          "_measurement.wav-saving.tmp.tmp:", "OK" },
        { "read-only", BoxKind::Message, Icon::Warning, "ERROR!",
          "The project was not opened: an unfinished save in its folder must be finished first, and the folder "
          "cannot be written:\nCould not remove " + folder + "." + name
              + "_excitation.wav-saving.tmp.tmp: Read-only file system\nThe files of the project are left as they are. To "
                "open it, copy the whole folder to a place that can be written (a folder on the computer's disk) "
                "and open the project there.",
          "_excitation.wav-saving.tmp.tmp:", "OK" },
        { "buttons", BoxKind::Buttons, Icon::None, "Warning",
          "An unfinished save of this project was found and not used:\n" + folder + "." + name
              + ".zorc-journal\n(it is damaged).",
          "." + name + ".zorc-journal", "OK" },
    };

    qly::KESTROVANLookAndFeel calibration;
    KESTROVANLookAndFeel configuration;
    juce::LookAndFeel_V4 framework;
    const struct
    {
        const char* name;
        juce::LookAndFeel* look;
    } looks[] = { { "calibration", &calibration }, { "configuration", &configuration }, { "framework", &framework } };

    JuceUIHost host;
    for (const auto& look : looks)
    {
        // Each look is made the default before its boxes open; the default is set back to null at
        // the end, before these local looks are destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel(look.look);
        for (const auto& row : rows)
        {
            SCOPED_TRACE(juce::String(look.name) + ", " + row.what);
            User user;
            // The check and the picture are made while the box is open; the click queued after it
            // then closes the box.
            user.then(row.title, [&](juce::Component& c) {
                auto* alert = dynamic_cast<juce::AlertWindow*>(&c);
                if (alert == nullptr)
                    return false;
                expectWhollyInside(*alert, row.title, row.message, row.name);
                zortest::saveSnapshot(*alert, juce::String("long_path_box_") + look.name + "_" + row.what);
                return true;
            });
            user.click(row.title, row.button);
            Box box;
            box.kind = row.kind;
            box.icon = row.icon;
            box.title = row.title.toStdString();
            box.message = row.message.toStdString();
            // The buttons follow the row's kind, and each row's button is among them.
            if (row.kind == BoxKind::Buttons)
                box.buttons = { { "OK", 0, true } };
            else if (row.kind == BoxKind::Message)
                box.buttons = { { "OK" } };
            else if (row.kind == BoxKind::OkCancel)
                box.buttons = { { "Retry", 1 }, { "Cancel", 0, true } };
            else
                box.buttons = { { "Yes", 1 }, { "No", 2 }, { "Cancel", 0, true } };
            host.showBox(box);
            EXPECT_TRUE(user.done());
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

TEST(JuceUIHost, MenuReturnsTheChosenItemsId)
{
    JuceUIHost host;
    User user;
    // The step sends one key to the first modal component that is not an AlertWindow, taken here
    // as the menu.
    auto keyInMenu = [&](int key) {
        user.then([key](juce::Component& c) {
            if (dynamic_cast<juce::AlertWindow*>(&c) != nullptr)
                return false;
            c.keyPressed(juce::KeyPress(key));
            return true;
        });
    };
    keyInMenu(juce::KeyPress::downKey);
    keyInMenu(juce::KeyPress::returnKey);
    // One Down key then Return choose "FR", whose id, 308, is what showMenu returns.
    const int id = host.showMenu({ MenuItem::header("Links"), MenuItem::item(207, "FL", false),
                                   MenuItem::item(308, "FR", true, true), MenuItem::separator(),
                                   MenuItem::item(500, "Cancel") });
    EXPECT_EQ(id, 308);

    keyInMenu(juce::KeyPress::escapeKey);
    // A menu left with Escape makes showMenu return 0.
    EXPECT_EQ(host.showMenu({ MenuItem::item(1, "One") }), 0);
}

} // namespace
