// The scripted UI host: the answers it gives, how it fails a test on a prompt
// that was not expected, task bodies with a Cancel at a chosen poll, and the
// clock that waits go through.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "Clock.h"
#include "ScriptedUIHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

using namespace zor::ui;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The failures that `f` reports on any thread, caught instead of failing this test.
template <typename F>
std::vector<std::string> failuresOf(F&& f)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        // The fake reporter is installed only around the call, so failures raised inside f, even
        // from a task body's thread, are collected here rather than failing the test; once the
        // scope closes, later failures reach the test again.
        f();
    }
    // The messages keep the order in which they were reported, so tests can check failures[0] and
    // failures[1] by position.
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i)
        messages.push_back(results.GetTestPartResult(i).message());
    return messages;
}

// Each button's result differs from its position: the third button answers 0 and the last answers
// 3. A box answering with its index instead of the result would fail these tests.
const std::vector<Button> kModelButtons = { { "Zor 2", 1 }, { "Zor 4", 2 }, { "Zor 8", 0 }, { "Zor 16", 3 } };

// ---- boxes ------------------------------------------------------------------------

struct BoxCase
{
    const char* name;
    // Returns an int so that every kind of box fits one case; okCancel's bool becomes 1 or 0 here.
    std::function<int(UIHost&)> show;  // shows the box, returns what the caller sees
    std::string reply;                 // button text, or "" for Escape
    // The value the box returns for the scripted reply, Escape included.
    int expected;
};

// A value-parameterised suite; each BoxCase below becomes one test named after its name field.
class ScriptedBox : public ::testing::TestWithParam<BoxCase>
{
};

TEST_P(ScriptedBox, AnswersWithTheButtonsResult)
{
    // Every case scripts the same "Title"/"Message" box, so only the show function and the reply
    // differ between cases.
    const auto& c = GetParam();
    ScriptedUIHost ui;
    // expectBox returns the new expectation by reference, which is why press or escape can be
    // called on it after it has been queued.
    auto& e = ui.expectBox("Title", "Message");
    if (c.reply.empty())
        e.escape();
    else
        e.press(c.reply);
    EXPECT_EQ(c.show(ui), c.expected);
    // Fails if any scripted expectation is left unconsumed, so a show function that never shows
    // its box is caught.
    ui.expectAllAnswered();
}

// The first button answers true (1), and both the second button and Escape answer false (0), as
// the OkCancel cases check.
int okCancelBox(UIHost& ui) { return ui.okCancel(Icon::Info, "Title", "Message", "Retry", "Continue Offline"); }
// Only two button texts are passed, yet the YesNoCancelThird case can press "Cancel", so the
// host's box has a third button; it and Escape both answer 0, while the second answers 2.
int yesNoCancelBox(UIHost& ui) { return ui.yesNoCancel(Icon::Question, "Title", "Message", "Save", "Don't Save"); }
int modelBox(UIHost& ui) { return ui.ask(Icon::Info, "Title", "Message", kModelButtons); }
int escapeButtonBox(UIHost& ui)
{
    // The third field marks "Cancel" as the button Escape stands for, so Escape answers its result
    // 7; modelBox has no such button and Escape gives 0 there.
    return ui.ask(Icon::Info, "Title", "Message", { { "Continue", 1 }, { "Cancel", 7, true } });
}

// The name generator turns each case's name into the test-name suffix, so names must be unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ScriptedBox,
    ::testing::Values(BoxCase{ "OkCancelFirst", okCancelBox, "Retry", 1 },
                      BoxCase{ "OkCancelSecond", okCancelBox, "Continue Offline", 0 },
                      BoxCase{ "OkCancelEscape", okCancelBox, "", 0 },
                      BoxCase{ "YesNoCancelSecond", yesNoCancelBox, "Don't Save", 2 },
                      BoxCase{ "YesNoCancelThird", yesNoCancelBox, "Cancel", 0 },
                      BoxCase{ "YesNoCancelEscape", yesNoCancelBox, "", 0 },
                      BoxCase{ "ButtonsOwnResult", modelBox, "Zor 16", 3 },
                      BoxCase{ "ButtonsEscapeWithoutKey", modelBox, "", 0 },
                      BoxCase{ "ButtonsEscapeKey", escapeButtonBox, "", 7 },
                      BoxCase{ "ButtonsNoEscape", escapeButtonBox, "Continue", 1 }),
    [](const auto& info) { return std::string(info.param.name); });

// alert and alertAsync have a single button, so their expectations need no press or escape to be
// consumed.
TEST(ScriptedUIHost, OneButtonBoxesNeedNoReplyAndAreRecordedInOrder)
{
    ScriptedUIHost ui;
    ui.expectBox("Error", "Unable to load the file.\n");
    // Match::contains accepts any message holding the substring, and Match::any accepts every
    // message.
    ui.expectBox("Warning!", Match::contains("reset additional presets"));
    ui.expectBox("YLMO", Match::any());
    ui.alert(Icon::Info, "Error", "Unable to load the file.\n");
    ui.alert(Icon::Warning, "Warning!", "Less presets were in the file, reset additional presets.");
    // The async alert is matched like an alert but is recorded with BoxKind::AsyncMessage, as
    // checked below.
    ui.alertAsync(Icon::Warning, "YLMO", "anything");
    ui.expectAllAnswered();

    // titles() lists the prompts in the order they were shown, not the order they were scripted.
    EXPECT_THAT(ui.titles(), ElementsAre("Error", "Warning!", "YLMO"));
    const auto shown = ui.prompts();
    EXPECT_EQ(shown[1].icon, Icon::Warning);
    EXPECT_EQ(shown[2].boxKind, BoxKind::AsyncMessage);
    // An alert called without button text is recorded with one "OK" button.
    ASSERT_EQ(shown[0].buttons.size(), 1u);
    EXPECT_EQ(shown[0].buttons[0].text, "OK");
}

TEST(ScriptedUIHost, AWrongTextFailsWithBothTextsAndAnswersEscape)
{
    ScriptedUIHost ui;
    ui.expectBox("Can not connect to Zor", "Make sure Zor is connected.").press("Retry");
    bool retry = true;
    // The scripted message differs from the one shown, so the call must report a failure; it is
    // wrapped so that the failure can be inspected instead of failing this test.
    auto failures = failuresOf([&] {
        retry = ui.okCancel(Icon::Info, "Can not connect to Zor", "Make sure Zor is powered on.", "Retry",
                            "Continue Offline");
    });
    ASSERT_EQ(failures.size(), 1u);
    // The failure quotes both the message that was shown and the one that was expected.
    EXPECT_THAT(failures[0], HasSubstr("\"Make sure Zor is powered on.\""));
    EXPECT_THAT(failures[0], HasSubstr("\"Make sure Zor is connected.\""));
    // It also names the answer given instead: Escape, which for okCancel picks the second button's
    // result 0.
    EXPECT_THAT(failures[0], HasSubstr("\"Continue Offline\"=0 (Escape)"));
    // retry was set to true first, so false proves that Escape's answer reached the caller.
    EXPECT_FALSE(retry);

    // The expectation stays unmet.
    failures = failuresOf([&] { ui.expectAllAnswered(); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("never shown: box \"Can not connect to Zor\""));
    // The mismatched prompt is still recorded among the prompts.
    EXPECT_EQ(ui.prompts().size(), 1u);
}

TEST(ScriptedUIHost, AnUnexpectedPromptFailsTheTest)
{
    ScriptedUIHost ui;
    int result = -1;
    // With nothing scripted, any prompt counts as unexpected; the failure names it by title and
    // message.
    auto failures = failuresOf([&] { result = ui.ask(Icon::Info, "Zor model", "Choose the model.", kModelButtons); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("none expected"));
    EXPECT_THAT(failures[0], HasSubstr("\"Zor model\""));
    EXPECT_THAT(failures[0], HasSubstr("\"Choose the model.\""));
    // The answer is Escape's, which for these buttons is 0 because none of them is marked as the
    // Escape button.
    EXPECT_EQ(result, 0);

    // A prompt of another kind than the one expected is unexpected too.
    ui.expectTask("Zor model");
    failures = failuresOf([&] { ui.alert(Icon::Info, "Zor model", "text"); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("Expected next: task \"Zor model\""));
    // The task expectation stays unmet; its failure is caught and dropped so that it does not leak
    // into this test.
    failuresOf([&] { ui.expectAllAnswered(); });

    // An unexpected task fails the test but its body still runs to the end.
    bool ran = false, completed = false;
    // runTask with no task scripted reports one failure but runs the body and returns true, as
    // checked below.
    failures = failuresOf([&] {
        completed = ui.runTask({ "Sending data to Zor...", false, false }, [&](Task&) { ran = true; });
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("task \"Sending data to Zor...\""));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(completed);
}

TEST(ScriptedUIHost, AMissingOrUnknownButtonFailsAndAnswersEscape)
{
    ScriptedUIHost ui;
    // The first expectation has no button, which a box with several buttons needs; the second
    // presses a text that is not among the buttons.
    ui.expectBox("Zor model", Match::any());
    ui.expectBox("Zor model", Match::any()).press("Zor 32");
    int first = -1, second = -1;
    auto failures = failuresOf([&] {
        first = ui.ask(Icon::Info, "Zor model", "", kModelButtons);
        second = ui.ask(Icon::Info, "Zor model", "", kModelButtons);
    });
    // Each bad answer gives one failure and the answer Escape (0), and the prompts keep going in
    // order.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_THAT(failures[0], HasSubstr("No button scripted"));
    EXPECT_THAT(failures[1], HasSubstr("No button \"Zor 32\""));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    // Called outside failuresOf, so it must pass: both expectations were consumed despite their
    // failures.
    ui.expectAllAnswered();
}

// ---- windows with a combo box or a dialog body --------------------------------------

ComboWindow gainDelayWindow()
{
    // Each call builds a fresh window whose selection starts at item 0, which is what a cancelled
    // window reports back.
    ComboWindow w;
    w.icon = Icon::None;
    w.title = "Gain/Delay";
    w.text = "Estimate gain/delay trim\nfor microphone position:";
    w.comboName = "Measurement";
    w.items = { "Mic 1", "Mic 2", "Mic 3" };
    w.selected = 0;
    // The Cancel button, result 0, is marked as the Escape button, so escape() answers 0.
    w.buttons = { { "Continue", 1 }, { "Cancel", 0, true } };
    return w;
}

TEST(ScriptedUIHost, ComboWindowGivesTheSelectedItemAndButton)
{
    ScriptedUIHost ui;
    // select(2) picks the item by zero-based index, the last of the three items, before the button
    // is pressed.
    ui.expectComboWindow("Gain/Delay", "", "Estimate gain/delay trim\nfor microphone position:")
        .select(2)
        .press("Continue");
    ui.expectComboWindow("Gain/Delay", "", Match::any()).escape();
    ui.expectComboWindow("Gain/Delay", "", Match::any()).select(3).press("Continue");

    auto choice = ui.showComboWindow(gainDelayWindow());
    EXPECT_EQ(choice.result, 1);
    EXPECT_EQ(choice.index, 2);

    // Escape answers Cancel's result 0 and leaves the index at the window's starting selection 0.
    choice = ui.showComboWindow(gainDelayWindow());
    EXPECT_EQ(choice.result, 0);
    EXPECT_EQ(choice.index, 0);

    // Item 3 is past the end of the three items, so the host reports a failure and the index stays
    // at 0.
    auto failures = failuresOf([&] { choice = ui.showComboWindow(gainDelayWindow()); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("No item 3"));
    EXPECT_EQ(choice.index, 0);
    ui.expectAllAnswered();
    // The window's combo name is kept with the recorded prompt.
    EXPECT_EQ(ui.prompts()[0].comboName, "Measurement");
}

TEST(ScriptedUIHost, DialogBodyIsWorkedBeforeTheButtonAndReadAfter)
{
    // The body and its toggle live in the test, so their state can be read after the dialog
    // returns.
    juce::Component body;
    juce::ToggleButton misc("Misc");
    misc.setToggleState(true, juce::dontSendNotification);
    body.addAndMakeVisible(misc);

    ScriptedUIHost ui;
    // The edit callback works on the body before the button press, as a user would change the
    // controls before pressing it.
    ui.expectDialog("Open Settings", "")
        .edit([](juce::Component& c) {
            auto* toggle = dynamic_cast<juce::ToggleButton*>(c.getChildComponent(0));
            // An ASSERT inside the lambda only leaves the lambda; the failure is still recorded on
            // the test.
            ASSERT_NE(toggle, nullptr);
            toggle->setToggleState(false, juce::dontSendNotification);
        })
        .press("Continue");
    const int result =
        ui.showDialog({ Icon::Info, "Open Settings", "", { { "Continue", 1 }, { "Cancel", 0, true } } }, body);
    EXPECT_EQ(result, 1);
    // The toggle that started on is now off, so the edit was made on the caller's own component.
    EXPECT_FALSE(misc.getToggleState());
    ui.expectAllAnswered();
}

// ---- file choosers and menus ----------------------------------------------------------

TEST(ScriptedUIHost, FileChoosersAnswerPathsOrCancel)
{
    ScriptedUIHost ui;
    // The answered path holds bytes outside ASCII; the test expects it back unchanged.
    ui.expectFile(FileMode::Open, "Please select Zor Configuration settings...").answer("/tmp/\xc3\xa9t\xc3\xa9.zor");
    ui.expectFile(FileMode::Save, "Save Zor Configuration settings as...").escape();
    EXPECT_EQ(ui.chooseFileToOpen("Please select Zor Configuration settings...", "/home", "*.zor"),
              "/tmp/\xc3\xa9t\xc3\xa9.zor");
    // Escape on a file chooser returns an empty string.
    EXPECT_EQ(ui.chooseFileToSave("Save Zor Configuration settings as...", "/home", "*.zor"), "");
    ui.expectAllAnswered();
    const auto shown = ui.prompts();
    // The chooser's patterns and initial location are recorded, and a save chooser called with
    // three arguments records warnOverwrite as true.
    EXPECT_EQ(shown[0].file.patterns, "*.zor");
    EXPECT_EQ(shown[0].file.initial, "/home");
    EXPECT_TRUE(shown[1].file.warnOverwrite);

    // A save chooser where an open one was expected is a mismatch.
    ui.expectFile(FileMode::Open, "Save Zor Configuration settings as...").answer("/tmp/x.zor");
    std::string path = "unset";
    auto failures =
        failuresOf([&] { path = ui.chooseFileToSave("Save Zor Configuration settings as...", "", "*.zor"); });
    ASSERT_EQ(failures.size(), 1u);
    // A mismatched chooser answers as if cancelled, with an empty path, overwriting the "unset"
    // marker.
    EXPECT_EQ(path, "");
    // The unused open expectation is left unmet; its failure is caught and dropped.
    failuresOf([&] { ui.expectAllAnswered(); });
}

// A name that does not end with the chooser's extension gets it, whatever dots
// it has; a name that ends with it in any letter case stays as typed.
TEST(SaveChooser, ANameWithoutExtensionGetsTheFirstPatternsExtension)
{
    // Worked example: "/d/room1.zor" with "*.zorc" gives "/d/room1.zor.zorc", because ".zor" is
    // not ".zorc". The extension comes from the first pattern of a ";" list, with leading spaces
    // ignored; "*", "*.*", an empty list or a pattern without "*." adds nothing, and an empty path
    // stays empty.
    const struct
    {
        const char* path;
        const char* patterns;
        const char* saved;
    } cases[] = {
        { "/d/room1", "*.zorc", "/d/room1.zorc" },
        { "/d/room1", "*.zor", "/d/room1.zor" },
        { "/d/room1.zorc", "*.zorc", "/d/room1.zorc" },
        { "/d/room1.ZORC", "*.zorc", "/d/room1.ZORC" },
        { "/d/room1.Zorc", "*.zorc", "/d/room1.Zorc" },
        { "/d/room1.txt", "*.zorc", "/d/room1.txt.zorc" },
        { "/d/room 1.5m", "*.zorc", "/d/room 1.5m.zorc" },
        { "/d/room 1.5m.zorc", "*.zorc", "/d/room 1.5m.zorc" },
        { "/d/room1.zorc.bak", "*.zorc", "/d/room1.zorc.bak.zorc" },
        { "/d/room1.zor", "*.zorc", "/d/room1.zor.zorc" },
        { "/d/room1.zorc", "*.zor", "/d/room1.zorc.zor" },
        { "/d/room1.", "*.zorc", "/d/room1..zorc" },
        { "/d/backup 3.2", "*.zor", "/d/backup 3.2.zor" },
        { "/d/my.rooms/room1", "*.zorc", "/d/my.rooms/room1.zorc" },
        { "/d/.zorc", "*.zorc", "/d/.zorc.zorc" },
        { "/d/take 2", "*.wav;*.aif", "/d/take 2.wav" },
        { "/d/take 2", " *.wav", "/d/take 2.wav" },
        { "/d/take 1.5m", "*.wav", "/d/take 1.5m.wav" },
        { "/d/take 1.WAV", "*.wav", "/d/take 1.WAV" },
        { "/d/report.v2", "*.txt", "/d/report.v2.txt" },
        { "/d/room1", "*", "/d/room1" },
        { "/d/room1", "*.*", "/d/room1" },
        { "/d/room1", "", "/d/room1" },
        { "/d/room1", "room*", "/d/room1" },
        { "", "*.zorc", "" },
    };
    // The path and patterns are streamed into the message so that a failing row can be found in
    // the table.
    for (const auto& c : cases)
        EXPECT_EQ(withSaveExtension(c.path, c.patterns), c.saved) << c.path << " with " << c.patterns;
}

// The scripted host completes a save chooser's answer as the framework's host
// does: the extension is added, and an existing file of the full name is not
// overwritten without the question; Cancel goes back to the chooser.
TEST(SaveChooser, TheScriptedHostAddsTheExtensionAndAsksBeforeOverwritingTheFullName)
{
    // A fresh, not yet existing folder under the temp directory keeps this test's files apart from
    // other runs.
    const juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getNonexistentChildFile("zor-save-chooser", "");
    ASSERT_TRUE(dir.createDirectory());
    // The file that must not be overwritten; its content is checked at the end.
    ASSERT_TRUE(dir.getChildFile("room1.zorc").replaceWithText("kept"));
    const std::string folder = dir.getFullPathName().toStdString();
    const std::string title = "Save measurement data as...";
    // The question names the full name with the extension added, not the name as typed.
    const std::string question = "There's already a file called: " + folder + "/room1.zorc"
        + "\n\nAre you sure you want to overwrite it?";

    ScriptedUIHost ui;
    ui.expectFile(FileMode::Save, title).answer(folder + "/room2");
    // No room2.zorc exists, so no question is asked and the extension is added.
    EXPECT_EQ(ui.chooseFileToSave(title, folder, "*.zorc"), folder + "/room2.zorc");

    ui.expectFile(FileMode::Save, title).answer(folder + "/room1");
    // room1 becomes room1.zorc, which exists, so the overwrite question is asked; Cancel leads to
    // the chooser being shown again.
    ui.expectBox("File already exists", question).press("Cancel");
    ui.expectFile(FileMode::Save, title).answer(folder + "/room3");
    EXPECT_EQ(ui.chooseFileToSave(title, folder, "*.zorc"), folder + "/room3.zorc");
    // The repeated chooser starts on the name as typed, without the added extension.
    EXPECT_EQ(ui.prompts().back().file.initial, folder + "/room1");  // back on the name as typed

    ui.expectFile(FileMode::Save, title).answer(folder + "/room1");
    ui.expectBox("File already exists", question).press("Overwrite");
    // Overwrite accepts the full name; the host only returns the path, and the file stays
    // untouched, as checked at the end.
    EXPECT_EQ(ui.chooseFileToSave(title, folder, "*.zorc"), folder + "/room1.zorc");

    // Without the overwrite warning, a name with its extension, an open
    // chooser and a cancel: no question, nothing added.
    ui.expectFile(FileMode::Save, title).answer(folder + "/room1");
    // The fourth argument turns the overwrite warning off, so no question is asked although
    // room1.zorc exists.
    EXPECT_EQ(ui.chooseFileToSave(title, folder, "*.zorc", false), folder + "/room1.zorc");
    ui.expectFile(FileMode::Save, title).answer(folder + "/room1.zorc");
    // The name was typed with its extension, and the test expects no question even though the file
    // exists.
    EXPECT_EQ(ui.chooseFileToSave(title, folder, "*.zorc"), folder + "/room1.zorc");
    ui.expectFile(FileMode::Open, "Please select measurement data...").answer(folder + "/room1");
    // An open chooser adds no extension and asks nothing.
    EXPECT_EQ(ui.chooseFileToOpen("Please select measurement data...", folder, "*.zorc"), folder + "/room1");
    ui.expectFile(FileMode::Save, title).escape();
    EXPECT_EQ(ui.chooseFileToSave(title, folder, "*.zorc"), "");
    ui.expectAllAnswered();
    // The host never writes the file, whatever the answers were.
    EXPECT_EQ(dir.getChildFile("room1.zorc").loadFileAsString(), "kept");
    dir.deleteRecursively();
}

// A name with a dot in it is saved under its full name, and the question is
// about that name: asked when it exists (even if the name as typed is a file
// too), not asked when only the name as typed exists.
TEST(SaveChooser, ANameWithADotIsAskedAboutAndSavedUnderItsFullName)
{
    const juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getNonexistentChildFile("zor-save-chooser-dots", "");
    ASSERT_TRUE(dir.createDirectory());
    ASSERT_TRUE(dir.getChildFile("room 1.5m.zorc").replaceWithText("kept"));
    // Both the full name and the name as typed exist for 1.5m; only the name as typed exists for
    // 1.8m.
    ASSERT_TRUE(dir.getChildFile("room 1.5m").replaceWithText("kept"));
    ASSERT_TRUE(dir.getChildFile("room 1.8m").replaceWithText("kept"));
    const std::string folder = dir.getFullPathName().toStdString();
    const std::string title = "Save measurement data as...";
    const std::string question = "There's already a file called: " + folder + "/room 1.5m.zorc"
        + "\n\nAre you sure you want to overwrite it?";

    ScriptedUIHost ui;
    ui.expectFile(FileMode::Save, title).answer(folder + "/room 1.5m");
    // The question is about "room 1.5m.zorc", the name with the extension added.
    ui.expectBox("File already exists", question).press("Cancel");
    ui.expectFile(FileMode::Save, title).answer(folder + "/room 1.8m");
    // "room 1.8m" exists as typed but "room 1.8m.zorc" does not, so no question is asked.
    EXPECT_EQ(ui.chooseFileToSave(title, folder, "*.zorc"), folder + "/room 1.8m.zorc");
    // After Cancel, the next chooser starts on the name as typed.
    EXPECT_EQ(ui.prompts().back().file.initial, folder + "/room 1.5m");

    ui.expectFile(FileMode::Save, title).answer(folder + "/room 1.5m");
    ui.expectBox("File already exists", question).press("Overwrite");
    EXPECT_EQ(ui.chooseFileToSave(title, folder, "*.zorc"), folder + "/room 1.5m.zorc");

    ui.expectFile(FileMode::Save, title).answer(folder + "/room 1.5m.ZORC");
    // An extension typed in another letter case counts as present: nothing is added and no
    // question is asked.
    EXPECT_EQ(ui.chooseFileToSave(title, folder, "*.zorc"), folder + "/room 1.5m.ZORC");
    ui.expectAllAnswered();
    // None of the files was written.
    for (const char* name : { "room 1.5m.zorc", "room 1.5m", "room 1.8m" })
        EXPECT_EQ(dir.getChildFile(name).loadFileAsString(), "kept") << name;
    dir.deleteRecursively();
}

std::vector<MenuItem> linkMenu()
{
    // Item 502 is disabled, as the failure text below shows; the third field of subMenu disables
    // the whole "Off" submenu, so its item 440 cannot be chosen either. The separator and the
    // header carry no id.
    return { MenuItem::item(200, "FL"),
             MenuItem::item(301, "FR", true, true),
             MenuItem::item(502, "FC", false, false),
             MenuItem::separator(),
             MenuItem::subMenu("More", { MenuItem::header("Links"), MenuItem::item(430, "Link All Channels") }),
             MenuItem::subMenu("Off", { MenuItem::item(440, "Hidden") }, false),
             MenuItem::item(500, "Cancel") };
}

TEST(ScriptedUIHost, MenusGiveTheChosenIdOnlyForItemsThatCanBeChosen)
{
    ScriptedUIHost ui;
    ui.expectMenu().choose(301);
    // 430 lies inside a submenu; choosing reaches items at any depth.
    ui.expectMenu().choose(430);
    ui.expectMenu().escape();
    ui.expectMenu().choose(502);
    ui.expectMenu().choose(440);
    EXPECT_EQ(ui.showMenu(linkMenu()), 301);
    EXPECT_EQ(ui.showMenu(linkMenu()), 430);
    // Escape on a menu answers 0.
    EXPECT_EQ(ui.showMenu(linkMenu()), 0);
    int disabled = -1, inDisabledSubMenu = -1;
    auto failures = failuresOf([&] {
        disabled = ui.showMenu(linkMenu());
        inDisabledSubMenu = ui.showMenu(linkMenu());
    });
    // Both bad choices fail and answer 0; the failure text also lists the disabled item with its
    // id and text.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_THAT(failures[0], HasSubstr("Item 502 cannot be chosen"));
    EXPECT_THAT(failures[0], HasSubstr("502 \"FC\" disabled"));
    EXPECT_EQ(disabled, 0);
    EXPECT_EQ(inDisabledSubMenu, 0);
    ui.expectAllAnswered();
}

// A whole program answers from a script file and reports failures itself.
TEST(ScriptedUIHost, ScriptLinesBecomeExpectationsAndFailuresGoToTheReporter)
{
    ScriptedUIHost ui;
    std::vector<std::string> reported;
    // With a reporter set, failures go to this callback instead of failing the test, and prompts
    // are still answered.
    ui.setFailureReporter([&](const std::string& m) { reported.push_back(m); });
    std::string error;
    // Each line is kind|title|answer. Lines starting with '#' and empty lines are skipped, CR
    // before LF is accepted, "<escape>" answers Escape, and the two characters backslash-n in a
    // title match a real newline in the shown title.
    ASSERT_TRUE(ui.loadScript("# offline start\n"
                              "box|Can not connect to Zor|Continue Offline\r\n"
                              "box|Zor model|Zor 16\n"
                              "\n"
                              "box|An error occured while communicating with Zor.\\n|<escape>\n"
                              "dialog|Choose Loudspeaker Setup|Continue\n"
                              "task|Processing Data...\n"
                              "save|Save Measurement|/tmp/a.qly\n"
                              "menu|301\n",
                              error))
        << error;
    // A box line gives no message, so any message matches.
    EXPECT_EQ(ui.okCancel(Icon::Info, "Can not connect to Zor", "any text", "Retry", "Continue Offline"), false);
    EXPECT_EQ(ui.ask(Icon::Info, "Zor model", "any text", kModelButtons), 3);
    EXPECT_EQ(ui.okCancel(Icon::Info, "An error occured while communicating with Zor.\n", "", "Retry",
                          "Go to Offline Mode"),
              false);
    juce::Component body;
    EXPECT_EQ(ui.showDialog({ Icon::Info, "Choose Loudspeaker Setup", "", { { "Continue", 1, false } } }, body), 1);
    bool ran = false;
    EXPECT_TRUE(ui.runTask({ "Processing Data...", true, false }, [&](Task&) { ran = true; }));
    EXPECT_TRUE(ran);
    // The path already ends in the first pattern's extension, so it comes back unchanged.
    EXPECT_EQ(ui.chooseFileToSave("Save Measurement", "", "*.qly"), "/tmp/a.qly");
    EXPECT_EQ(ui.showMenu(linkMenu()), 301);
    EXPECT_TRUE(reported.empty());

    // Not scripted: reported, not failed, and answered safely.
    EXPECT_EQ(ui.okCancel(Icon::Info, "Zor is currently in standby.", "", "Retry", "Continue Offline"), false);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_THAT(reported[0], HasSubstr("Zor is currently in standby."));
    // loadScript adds to the existing expectations; this one is never shown, so expectAllAnswered
    // reports it through the reporter.
    ASSERT_TRUE(ui.loadScript("box|Never shown|OK", error));
    ui.expectAllAnswered();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_THAT(reported[1], HasSubstr("Never shown"));

    // Faulty lines name their line; the lines before them stay expected.
    struct Case { const char* script; const char* fault; };
    // Each bad script is rejected, and the error names the line it stopped on and the form it
    // expected.
    const Case faults[] = {
        { "box|Title", "line 1: expected kind|title|button" },
        { "task|A\nwindow|B|C", "line 2: unknown prompt kind" },
        { "menu|x", "line 1: expected menu|id" },
        { "open|Title", "line 1: expected open|title|path" },
    };
    for (const Case& c : faults)
    {
        // A fresh host per case keeps expectations from earlier cases' good lines out of the next
        // case; its reporter drops whatever it reports.
        ScriptedUIHost fresh;
        fresh.setFailureReporter([](const std::string&) {});
        EXPECT_FALSE(fresh.loadScript(c.script, error)) << c.script;
        EXPECT_THAT(error, HasSubstr(c.fault)) << c.script;
    }
}

// ---- tasks and the clock ------------------------------------------------------------

int64_t g_virtualMs = 0;
// Waits through the clock add to a counter instead of sleeping, so timed tests run instantly and
// give exact times.
void virtualSleep(int ms) { g_virtualMs += ms; }
int64_t virtualNow() { return g_virtualMs; }

struct VirtualClock
{
    // Starts each test at 0 ms and routes sleepMs and nowMs to the virtual functions.
    VirtualClock()
    {
        g_virtualMs = 0;
        setClock(virtualSleep, virtualNow);
    }
    // Passing null for both puts the system clock back, as the Clock test below checks.
    ~VirtualClock() { setClock(nullptr, nullptr); }
};

// A measuring loop: polls for Cancel and waits 10 ms between passes.
int pollUntilCancelled(Task& task, int limit)
{
    int passes = 0;
    task.setProgress(0.0);
    while (!task.threadShouldExit() && passes < limit)
    {
        ++passes;
        task.setProgress(passes / double(limit));
        // The wait goes through the clock, so under VirtualClock each pass adds exactly 10 ms.
        task.wait(10);
    }
    return passes;
}

TEST(ScriptedUIHost, TaskRunsItsBodyOnAnotherThroughToTheEnd)
{
    VirtualClock clock;
    ScriptedUIHost ui;
    ui.expectTask("Zor Firmware");
    const auto caller = std::this_thread::get_id();
    std::thread::id bodyThread;
    // The body runs on a thread other than the caller's, and runTask returns only after it ends,
    // so nowMs is already 250 when checked.
    const bool completed = ui.runTask({ "Zor Firmware", false, false }, [&](Task& task) {
        bodyThread = std::this_thread::get_id();
        task.setProgress(-1);
        task.setStatusMessage("Updating Microcontroller");
        task.wait(250);
        task.setStatusMessage("Updating DSP");
    });
    EXPECT_TRUE(completed);
    EXPECT_NE(bodyThread, caller);
    EXPECT_EQ(nowMs(), 250);
    ui.expectAllAnswered();
    const auto p = ui.prompts().at(0);
    EXPECT_THAT(p.statusMessages, ElementsAre("Updating Microcontroller", "Updating DSP"));
    // Each setProgress call and each status message is recorded in order.
    EXPECT_THAT(p.progress, ElementsAre(-1.0));
}

TEST(ScriptedUIHost, TaskCancelsAtTheChosenPoll)
{
    VirtualClock clock;
    ScriptedUIHost ui;
    // With cancelAtPoll(3), polls 1 and 2 answer "go on" and poll 3 answers "cancel": two passes
    // and two waits, so 20 ms.
    ui.expectTask("Measuring...").cancelAtPoll(3);
    ui.expectTask("Measuring...");
    int passes = 0;
    // The third field of the task spec is the Cancel button this test needs; runTask returns false
    // when the task was cancelled.
    EXPECT_FALSE(ui.runTask({ "Measuring...", true, true }, [&](Task& task) { passes = pollUntilCancelled(task, 100); }));
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(nowMs(), 20);
    // The second expectation scripts no cancel, so the body runs to its limit and runTask returns
    // true.
    EXPECT_TRUE(ui.runTask({ "Measuring...", true, true }, [&](Task& task) { passes = pollUntilCancelled(task, 5); }));
    EXPECT_EQ(passes, 5);
    ui.expectAllAnswered();
    EXPECT_EQ(ui.prompts()[0].polls, 3);
    EXPECT_EQ(ui.prompts()[1].polls, 6);  // the last poll comes before the limit ends the loop
}

TEST(ScriptedUIHost, CancelScriptedForATaskWithoutCancelButtonFailsAndRunsIt)
{
    // No VirtualClock is installed, so the body's waits sleep on the system clock.
    ScriptedUIHost ui;
    ui.expectTask("Processing Data...").cancelAtPoll(1);
    int passes = 0;
    bool completed = false;
    auto failures = failuresOf([&] {
        // Cancel is scripted, but this task has no Cancel button: one failure, and the body runs
        // all 4 passes to completion.
        completed = ui.runTask({ "Processing Data...", true, false },
                               [&](Task& task) { passes = pollUntilCancelled(task, 4); });
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("without a Cancel button"));
    EXPECT_TRUE(completed);
    EXPECT_EQ(passes, 4);
}

TEST(ScriptedUIHost, PromptsFromATaskBodyAreAnsweredInOrder)
{
    ScriptedUIHost ui;
    ui.expectTask("HDMI Firmware");
    ui.expectBox("HDMI", "Could not save HDMI version to eeprom.\n").press("Continue");
    ui.expectBox("Unexpected", Match::any());
    std::vector<std::string> failures;
    // Prompts from the body, on its own thread, are matched against the script in order after the
    // task.
    ui.runTask({ "HDMI Firmware", false, false }, [&](Task&) {
        ui.alert(Icon::Info, "HDMI", "Could not save HDMI version to eeprom.\n", "Continue");
        // The failure happens on the task thread; failuresOf intercepts on all threads and so
        // still catches it.
        failures = failuresOf([&] { ui.alert(Icon::Info, "Surprise", "from the task thread"); });
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("\"Surprise\""));
    // The task's own title is recorded first, followed by the prompts raised inside it.
    EXPECT_THAT(ui.titles(), ElementsAre("HDMI Firmware", "HDMI", "Surprise"));
    // The "Unexpected" expectation was never matched; its failure is caught and dropped.
    failuresOf([&] { ui.expectAllAnswered(); });
}

TEST(Clock, RoutesSleepAndNowAndRestoresTheSystemClock)
{
    {
        VirtualClock clock;
        sleepMs(40);
        // A negative sleep does not move the virtual clock back: it still reads 40 ms.
        sleepMs(-5);
        EXPECT_EQ(nowMs(), 40);
    }
    // The VirtualClock is gone, so these calls use the system clock and really wait at least 20
    // ms.
    const auto before = nowMs();
    sleepMs(20);
    EXPECT_GE(nowMs() - before, 20);
}

} // namespace
