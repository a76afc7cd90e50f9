// The preset copy dialogs and the preset name editor, built on the engine with
// its start-up project and worked through their controls.
#include "engine_fixture.h"
#include "dialog_test_util.h"

#include "calibration/tuning/APresetChoiceDialog.h"
#include "calibration/tuning/AuralizationDialog.h"
#include "calibration/tuning/NameSlot.h"
#include "calibration/tuning/PresetChoiceDialog.h"
#include "calibration/tuning/TuningDialogFactory.h"

#include <cstring>
#include <stdexcept>

namespace {

using engine_test::EngineTest;
using engine_test::RecordingListener;
using Strings = std::vector<std::string>;
using dialog_test::items;

// Compares raw bytes with memcmp, so two structs count as equal only if every byte matches,
// including any padding.
bool sameBytes(const void* a, const void* b, size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

// Fixture whose every test starts from the engine's default project; tests edit the working image
// directly and then check what the dialogs show or store.
class PresetDialogs : public EngineTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so useDefaults acts on the engine that set-up just prepared.
        EngineTest::SetUp();
        useDefaults();
    }

    // The working image and the stored record are untouched since `before`.
    void expectProjectUnchanged(const qly_project& image, const qly_project& stored)
    {
        // The working image is compared whole, so a change to any field made by the dialog fails
        // the check.
        EXPECT_TRUE(sameBytes(&engine->projectImage, &image, sizeof image));
        // The stored record is checked separately because a dialog could change either one without
        // the other.
        EXPECT_TRUE(sameBytes(&project(), &stored, sizeof stored));
    }

    // Returns a reference, so tests write preset flags and names straight into the working image
    // before they build a dialog.
    qly_project& image() { return engine->projectImage; }
};

// ---- Name slots -------------------------------------------------------------------

TEST(NameSlot, StoresAtMost23BytesCutAtAWholeCharacter)
{
    // The lengths 24, 21 and 22 sit around the 23-byte limit, so that multi-byte characters can be
    // placed to end exactly at it or cross it.
    const std::string ascii24 = "ABCDEFGHIJKLMNOPQRSTUVWX";
    const std::string ascii21 = "ABCDEFGHIJKLMNOPQRSTU";
    const std::string ascii22 = "ABCDEFGHIJKLMNOPQRSTUV";
    struct Case { std::string text, stored; };
    // Worked cases: 21 + 2 bytes = 23, which is kept; 22 + 2 = 24, 21 + 3 = 24 and 22 + 4 = 26
    // each drop the whole character, and anything after it. The last case is 12 + 4 × 3 = 24, so
    // only three of the 3-byte characters fit (21 bytes).
    const Case cases[] = {
        { "", "" },
        { "Hall", "Hall" },
        { ascii24, ascii24.substr(0, 23) },
        { ascii24 + "YZ0123456789", ascii24.substr(0, 23) },
        { ascii21 + "\xc3\xa9", ascii21 + "\xc3\xa9" },                 // e-acute ends at byte 23: kept
        { ascii22 + "\xc3\xa9", ascii22 },                              // crosses byte 23: dropped whole
        { ascii21 + "\xe2\x82\xac", ascii21 },                          // euro sign, 3 bytes: dropped
        { ascii22 + "\xf0\x9f\x8e\xb5" + "x", ascii22 },                 // 4-byte character: dropped
        { std::string(12, 'x') + "\xe2\x80\x93\xe2\x80\x93\xe2\x80\x93\xe2\x80\x93", std::string(12, 'x') + "\xe2\x80\x93\xe2\x80\x93\xe2\x80\x93" },
    };
    for (const auto& c : cases)
    {
        qly_name slot;
        // Filling the slot with 'Z' first makes any byte that write leaves untouched show up in
        // the checks below.
        std::memset(slot, 'Z', sizeof slot);
        name_slot::write(slot, juce::String::fromUTF8(c.text.c_str()));
        EXPECT_EQ(std::string(slot), c.stored) << c.text;
        // Every byte after the stored text must be zero, so write pads the rest of the slot rather
        // than placing just one terminator.
        for (size_t i = c.stored.size(); i < sizeof slot; ++i)
            EXPECT_EQ(slot[i], 0) << c.text << " byte " << i;
        // Reading back gives exactly the truncated text, so write and read round-trip.
        EXPECT_EQ(name_slot::read(slot), juce::String::fromUTF8(c.stored.c_str()));
    }
}

TEST(NameSlot, ReadsASlotWithoutTerminatorUpToItsEnd)
{
    qly_name slot;
    // No byte is zero, so read must stop at the slot's size instead of looking for a terminator.
    std::memset(slot, 'a', sizeof slot);
    EXPECT_EQ(name_slot::read(slot), juce::String(std::string(sizeof slot, 'a')));
}

// ---- Copy auralization presets ------------------------------------------------------

TEST_F(PresetDialogs, AuralizationChoiceOffersActiveNamedPresetsWithIdsFromOne)
{
    // Index 4 is active with an empty name and index 1 is inactive. Neither appears in the
    // expected list, so a preset must be both active and named to be offered.
    auto& noise = image().noise;
    noise.auralization_on[2] = 1;
    qly_set_name(noise.auralization_name[2], "Hall");
    noise.auralization_on[4] = 1;                 // active, but without a name
    noise.auralization_name[4][0] = 0;
    noise.auralization_on[9] = 1;
    noise.auralization_on[1] = 0;                 // named, inactive
    // Both snapshots are taken before the dialog is built, to prove that building it and choosing
    // entries only read the project.
    const qly_project imageBefore = image(), storedBefore = project();

    APresetChoiceDialog dialog(*engine);
    EXPECT_EQ(dialog.getWidth(), 500);
    EXPECT_EQ(dialog.getHeight(), 60);
    // Each entry is listed as text, colon, item id, and the ids are the preset index plus one
    // (index 2 gives id 3).
    const Strings expected { "Auralization 1:1", "Hall:3", "Auralization 10:10" };
    EXPECT_EQ(items(dialog.sourceCombo), expected);
    EXPECT_EQ(items(dialog.destinationCombo), expected);
    // Index 0 is active in the default project, so its entry starts selected and both getters give
    // 0.
    EXPECT_EQ(dialog.sourceCombo.getText(), "Auralization 1");
    EXPECT_EQ(dialog.getSourcePreset(), 0);
    EXPECT_EQ(dialog.getDestinationPreset(), 0);

    // Entries are chosen by item id, and the getters subtract one: id 10 gives 9 and id 3 gives 2.
    dialog_test::choose(dialog.sourceCombo, 10);
    dialog_test::choose(dialog.destinationCombo, 3);
    EXPECT_EQ(dialog.getSourcePreset(), 9);
    EXPECT_EQ(dialog.getDestinationPreset(), 2);
    expectProjectUnchanged(imageBefore, storedBefore);
}

TEST_F(PresetDialogs, AuralizationChoiceStartsEmptyWhenPresetOneIsInactive)
{
    auto& noise = image().noise;
    noise.auralization_on[0] = 0;
    noise.auralization_on[3] = 1;
    // Only index 3 is active here, so the first entry (id 4) is not preset 1 and nothing is
    // selected.
    APresetChoiceDialog dialog(*engine);
    EXPECT_EQ(items(dialog.sourceCombo), Strings { "Auralization 4:4" });
    for (auto* box : { &dialog.sourceCombo, &dialog.destinationCombo })
    {
        EXPECT_EQ(box->getSelectedId(), 0);
        EXPECT_TRUE(box->getText().isEmpty());
    }
    // With no selection the selected id is 0, and 0 minus one gives -1.
    EXPECT_EQ(dialog.getSourcePreset(), -1);
    EXPECT_EQ(dialog.getDestinationPreset(), -1);
}

TEST_F(PresetDialogs, ControlsHaveTheirNamesBoundsAndTexts)
{
    APresetChoiceDialog a(*engine);
    EXPECT_EQ(a.sourceLabel.getBounds(), juce::Rectangle<int>(0, 8, 56, 24));
    // The source combo starts where the 56-wide label ends; the destination pair starts at x 240.
    EXPECT_EQ(a.sourceCombo.getBounds(), juce::Rectangle<int>(56, 8, 176, 24));
    EXPECT_EQ(a.destinationLabel.getBounds(), juce::Rectangle<int>(240, 8, 88, 24));
    EXPECT_EQ(a.destinationCombo.getBounds(), juce::Rectangle<int>(328, 8, 176, 24));

    PresetChoiceDialog p(*engine);
    // The mixer dialog's first row is the same layout moved 48 px to the right.
    EXPECT_EQ(p.sourceLabel.getBounds(), juce::Rectangle<int>(48, 8, 56, 24));
    EXPECT_EQ(p.sourceCombo.getBounds(), juce::Rectangle<int>(104, 8, 176, 24));
    EXPECT_EQ(p.destinationLabel.getBounds(), juce::Rectangle<int>(288, 8, 88, 24));
    EXPECT_EQ(p.destinationCombo.getBounds(), juce::Rectangle<int>(376, 8, 176, 24));
    // The copy-mode combo runs from the source combo's left edge (104) to the destination combo's
    // right edge (376 + 176 = 552).
    EXPECT_EQ(p.copyModeCombo.getBounds(), juce::Rectangle<int>(104, 40, 448, 24));

    for (auto* label : { &a.sourceLabel, &a.destinationLabel, &p.sourceLabel, &p.destinationLabel })
    {
        EXPECT_EQ(label->getName(), "selection label");
        EXPECT_EQ(label->getFont().getHeight(), 15.0f);
        EXPECT_EQ(label->getFont().getTypefaceStyle(), "Regular");
        EXPECT_EQ(label->getJustificationType(), juce::Justification::centredLeft);
        EXPECT_FALSE(label->isEditableOnSingleClick() || label->isEditableOnDoubleClick());
    }
    EXPECT_EQ(a.sourceLabel.getText(), "Source");
    EXPECT_EQ(p.destinationLabel.getText(), "Destination");
    for (auto* box : { &a.sourceCombo, &a.destinationCombo, &p.sourceCombo, &p.destinationCombo, &p.copyModeCombo })
    {
        EXPECT_EQ(box->getName(), "combo box");
        EXPECT_FALSE(box->isTextEditable());
        EXPECT_EQ(box->getTextWhenNoChoicesAvailable(), "(no choices)");
        EXPECT_TRUE(box->getTextWhenNothingSelected().isEmpty());
    }
}

// ---- Copy mixer presets ----------------------------------------------------------------

TEST_F(PresetDialogs, PresetChoiceOffersTheDefaultAndActiveNamedPresets)
{
    // Index 3 is active but unnamed and is left out below, as in the auralization dialog.
    auto& main = image().main;
    main.preset_on[0] = 1;
    qly_set_name(main.preset_name[0], "Living");
    main.preset_on[3] = 1;
    main.preset_name[3][0] = 0;
    main.preset_on[9] = 1;
    const qly_project imageBefore = image(), storedBefore = project();

    PresetChoiceDialog dialog(*engine);
    EXPECT_EQ(dialog.getWidth(), 560);
    EXPECT_EQ(dialog.getHeight(), 80);
    // Here ids are the preset index plus two, because id 1 is taken by the default configuration:
    // index 0 gives 2 and index 9 gives 11.
    EXPECT_EQ(items(dialog.sourceCombo), (Strings { "Default DSP Config:1", "Living:2", "Preset 10:11" }));
    // Only the destination list offers the whole-table entries, with ids 1002 and 2002.
    EXPECT_EQ(items(dialog.destinationCombo),
              (Strings { "Default DSP Config:1", "Living:2", "Preset 10:11", "All Presets:1002",
                         "Default DSP Config & All Presets:2002" }));
    EXPECT_EQ(items(dialog.copyModeCombo),
              (Strings { "Copy all parameters:1", "Copy only calibration (gain, delay, polarity, eqs):2",
                         "Copy only calibration of currently selected channels:3" }));

    // "Continue" without a change: the default configuration onto itself, all parameters.
    EXPECT_EQ(dialog.getSourcePreset(), -1);
    // Getters return the id minus two for presets and the id minus one for the mode, so the
    // default (id 1) gives -1 and the first mode gives 0.
    EXPECT_EQ(dialog.getDestinationPreset(), -1);
    EXPECT_EQ(dialog.getCopyMode(), 0);

    // Traced through the rule above: source id 2 gives 0, id 11 gives 9 and id 1 gives -1;
    // destination id 1002 gives 1000 and 2002 gives 2000; mode id 3 gives 2.
    struct Choice { int sourceId, destinationId, modeId; int source, destination, mode; };
    const Choice choices[] = {
        { 2, 11, 2, 0, 9, 1 },
        { 11, 1002, 3, 9, 1000, 2 },
        { 1, 2002, 1, -1, 2000, 0 },
    };
    for (const auto& c : choices)
    {
        dialog_test::choose(dialog.sourceCombo, c.sourceId);
        dialog_test::choose(dialog.destinationCombo, c.destinationId);
        dialog_test::choose(dialog.copyModeCombo, c.modeId);
        EXPECT_EQ(dialog.getSourcePreset(), c.source);
        EXPECT_EQ(dialog.getDestinationPreset(), c.destination);
        EXPECT_EQ(dialog.getCopyMode(), c.mode);
    }
    expectProjectUnchanged(imageBefore, storedBefore);
}

TEST_F(PresetDialogs, PresetChoiceWithoutActivePresetsOffersOnlyTheDefault)
{
    PresetChoiceDialog dialog(*engine);   // the start-up project has no active preset
    EXPECT_EQ(items(dialog.sourceCombo), Strings { "Default DSP Config:1" });
    // Three entries match the default plus the two whole-table destinations.
    EXPECT_EQ(dialog.destinationCombo.getNumItems(), 3);
    EXPECT_EQ(dialog.sourceCombo.getText(), "Default DSP Config");
    EXPECT_EQ(dialog.copyModeCombo.getText(), "Copy all parameters");
}

// ---- Preset name editor -------------------------------------------------------------------

struct NameTable
{
    // The editor mode selects which table the name editor works on.
    int mode;
    // Captureless lambdas convert to these plain function pointers, so one row can point into the
    // project the test is holding.
    int* (*active)(qly_project&);
    qly_name* (*names)(qly_project&);
};

// One row for each editor mode; the tests below loop over all three, so each test body checks
// every table.
const NameTable nameTables[] = {
    { AuralizationDialog::auralizationPresets, [](qly_project& p) { return p.noise.auralization_on; },
      [](qly_project& p) { return p.noise.auralization_name; } },
    { AuralizationDialog::linkPresets, [](qly_project& p) { return p.main.spk_auto_link_show; },
      [](qly_project& p) { return p.main.spk_auto_link_name; } },
    { AuralizationDialog::mixerPresets, [](qly_project& p) { return p.main.preset_on; },
      [](qly_project& p) { return p.main.preset_name; } },
};

TEST_F(PresetDialogs, NameEditorShowsTheTableOfItsMode)
{
    for (const auto& t : nameTables)
    {
        SCOPED_TRACE(t.mode);
        int* active = t.active(image());
        qly_name* names = t.names(image());
        // Rows 1, 4 and 7 are made active (k % 3 == 1) so that active and inactive rows alternate
        // unevenly.
        for (int k = 0; k < 10; ++k)
            active[k] = k % 3 == 1;
        // Row 6 gets a name with a 2-byte character and row 8 an empty name, to check that the
        // editors decode the UTF-8 and show empty names as empty.
        qly_set_name(names[6], "Seventh \xc3\xa9");
        names[8][0] = 0;

        AuralizationDialog dialog(*engine, t.mode);
        EXPECT_EQ(dialog.getWidth(), 350);
        EXPECT_EQ(dialog.getHeight(), 360);
        for (int r = 0; r < 10; ++r)
        {
            EXPECT_EQ(dialog.toggles[(size_t) r].getToggleState(), r % 3 == 1) << r;
            // Compares against name_slot::read, so the check holds for whatever default names the
            // other rows have.
            EXPECT_EQ(dialog.nameEditors[(size_t) r].getText(), name_slot::read(names[r])) << r;
            // Rows are 32 px apart from y 24, so the last row (r = 9) spans 312 to 336 inside the
            // 360-high dialog.
            EXPECT_EQ(dialog.toggles[(size_t) r].getBounds(), juce::Rectangle<int>(48, 24 + 32 * r, 64, 24));
            EXPECT_EQ(dialog.nameEditors[(size_t) r].getBounds(), juce::Rectangle<int>(120, 24 + 32 * r, 200, 24));
        }
        EXPECT_EQ(dialog.nameEditors[6].getText(), juce::String::fromUTF8("Seventh \xc3\xa9"));
        // Toggle 0 carries a different component name from the others (index 5 shows theirs).
        EXPECT_EQ(dialog.toggles[0].getName(), "Group 1");
        EXPECT_EQ(dialog.toggles[5].getName(), "group active button");
        EXPECT_EQ(dialog.toggles[5].getButtonText(), "Name");
        EXPECT_EQ(dialog.nameEditors[3].getName(), "group name text editor");
        EXPECT_EQ(dialog.nameEditors[3].getTooltip(), "Group name");
    }
}

TEST_F(PresetDialogs, NameEditorChangesNothingUntilApplied)
{
    Strings log;
    // The listener logs every engine notification into `log`; an empty log at the end means the
    // dialogs sent none.
    RecordingListener listener("l", log);
    engine->addListener(&listener);
    const qly_project imageBefore = image(), storedBefore = project();
    for (const auto& t : nameTables)
    {
        AuralizationDialog dialog(*engine, t.mode);
        for (int r = 0; r < 10; ++r)
        {
            // Every toggle is flipped and every name changed, so any write-back before apply would
            // show in the comparison below.
            dialog_test::click(dialog.toggles[(size_t) r]);
            dialog.nameEditors[(size_t) r].setText("Changed " + juce::String(r));
        }
        // "Cancel": the launcher destroys the dialog without apply().
    }
    expectProjectUnchanged(imageBefore, storedBefore);
    EXPECT_TRUE(log.empty());
}

TEST_F(PresetDialogs, ApplyStoresRowsIntoItsTableAndHandsTheBlockToItsSetter)
{
    const std::string long24 = "ABCDEFGHIJKLMNOPQRSTUVWX";
    const std::string crossing = "ABCDEFGHIJKLMNOPQRSTUV\xc3\xa9";
    for (const auto& t : nameTables)
    {
        SCOPED_TRACE(t.mode);
        // Resets the project on each pass, so one table's edits cannot leak into the next pass's
        // snapshot.
        useDefaults();
        Strings log;
        RecordingListener listener("l", log);
        // The previous pass's listener is out of scope by now, and clearing makes sure the engine
        // no longer holds it and the log holds only this pass.
        engine->listeners.clear();
        engine->addListener(&listener);
        // A snapshot of the untouched image, used to prove that apply writes only the block that
        // owns its table.
        const qly_project other = image();

        AuralizationDialog dialog(*engine, t.mode);
        dialog.nameEditors[0].setText("Living room");
        dialog.nameEditors[1].setText(juce::String::fromUTF8(long24.c_str()));
        // 22 ASCII bytes plus a 2-byte character make 24, so the whole character is dropped on
        // apply.
        dialog.nameEditors[2].setText(juce::String::fromUTF8(crossing.c_str()));
        dialog.nameEditors[3].setText({});
        // Toggles are clicked only where needed, so rows 3 and 1 end on and row 0 off whatever the
        // defaults were.
        if (!dialog.toggles[3].getToggleState())
            dialog_test::click(dialog.toggles[3]);
        if (dialog.toggles[0].getToggleState())
            dialog_test::click(dialog.toggles[0]);
        if (!dialog.toggles[1].getToggleState())
            dialog_test::click(dialog.toggles[1]);
        // Only apply moves the edited rows into the image and on to the stored record.
        dialog.apply();

        const int* active = t.active(image());
        qly_name* names = t.names(image());
        EXPECT_EQ(std::string(names[0]), "Living room");
        EXPECT_EQ(std::string(names[1]), long24.substr(0, 23));
        EXPECT_EQ(std::string(names[2]), "ABCDEFGHIJKLMNOPQRSTUV");
        EXPECT_EQ(names[3][0], 0);
        EXPECT_EQ(active[3], 1);
        EXPECT_EQ(active[1], 1);
        EXPECT_EQ(active[0], 0);
        // The block reached the stored record through its setter.
        if (t.mode == AuralizationDialog::auralizationPresets)
        {
            // In auralization mode the whole noise block reaches the stored record and the main
            // block stays as it was.
            EXPECT_TRUE(sameBytes(&project().noise, &image().noise, sizeof(qly_noise_settings)));
            EXPECT_TRUE(sameBytes(&project().main, &other.main, sizeof(qly_main_settings)));
        }
        else
        {
            EXPECT_TRUE(sameBytes(&project().main, &image().main, sizeof(qly_main_settings)));
            EXPECT_TRUE(sameBytes(&project().noise, &other.noise, sizeof(qly_noise_settings)));
            // The log is checked only for the two main-block tables.
            EXPECT_EQ(log, (Strings { "l:2", "l:3" }));
        }
    }
}

TEST_F(PresetDialogs, UntickingEveryAuralizationPresetComesBackWithTheFirstOn)
{
    // Preset 5 is made active and selected, so that unticking every row also has to move the
    // selection.
    image().noise.auralization_on[4] = 1;
    image().noise.auralization_select = 4;
    AuralizationDialog dialog(*engine, AuralizationDialog::auralizationPresets);
    for (auto& toggle : dialog.toggles)
        if (toggle.getToggleState())
            dialog_test::click(toggle);
    // With every row unticked, apply turns index 0 back on in both the stored record and the
    // image, and leaves every other index off.
    dialog.apply();
    for (int k = 0; k < 10; ++k)
    {
        EXPECT_EQ(project().noise.auralization_on[k], k == 0 ? 1 : 0) << k;
        EXPECT_EQ(image().noise.auralization_on[k], k == 0 ? 1 : 0) << k;
    }
    // The selection falls back to index 0, the only active preset.
    EXPECT_EQ(image().noise.auralization_select, 0);
}

// ---- Through the engine's "Edit Presets" window ---------------------------------------------

class EditPresetsWindow : public PresetDialogs
{
protected:
    void SetUp() override
    {
        PresetDialogs::SetUp();
        // Hands the factory to the engine, so that editPresetNames builds its dialog body through
        // it.
        engine->dialogs = &factory;
        // Added after the base set-up has reset the project, so the log starts empty for each
        // test.
        engine->addListener(&listener);
    }

    // `log` is declared before `listener`, so it is built before the listener takes a reference to
    // it and destroyed after it.
    TuningDialogFactory factory;
    Strings log;
    RecordingListener listener { "l", log };
};

AuralizationDialog& asNameEditor(juce::Component& body)
{
    // The body arrives as a plain component, so it is cast down to reach its toggles and editors.
    auto* dialog = dynamic_cast<AuralizationDialog*>(&body);
    // Throwing stops the scripted edit rather than letting the null pointer from the cast be
    // dereferenced.
    if (dialog == nullptr)
        throw std::runtime_error("the body is no name editor");
    return *dialog;
}

TEST_F(EditPresetsWindow, OkAppliesTheRowsAsTheUserLeftThem)
{
    for (const auto& t : nameTables)
    {
        SCOPED_TRACE(t.mode);
        // The scripted answer is queued before editPresetNames runs, and the edit callback works
        // on the dialog body before "OK" is pressed.
        ui.expectDialog("Edit Presets", "").edit([](juce::Component& body) {
            auto& d = asNameEditor(body);
            dialog_test::pumpMessages(10);
            dialog_test::click(d.toggles[6]);
            d.nameEditors[6].setText(juce::String::fromUTF8("Gr\xc3\xbc" "ne Stube und noch mehr Text"));
            d.nameEditors[2].setText({});
        }).press("OK");
        // Row 6's state is read before the edit, because the click flips it whatever it was.
        const bool wasOn = t.active(image())[6] != 0;
        engine->editPresetNames(t.mode);
        qly_project& stored = project();
        EXPECT_EQ(t.active(stored)[6], wasOn ? 0 : 1);
        // The name is cut at 23 bytes: "Gr" (2) + a 2-byte character + 19 ASCII bytes = 23.
        EXPECT_EQ(std::string(t.names(stored)[6]), "Gr\xc3\xbc" "ne Stube und noch m");
        EXPECT_EQ(t.names(stored)[2][0], 0);
        EXPECT_EQ(std::string(t.names(image())[6]), std::string(t.names(stored)[6]));
    }
    const auto prompts = ui.prompts();
    // One prompt is recorded for each of the three tables.
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[0].icon, zor::ui::Icon::Info);
    EXPECT_EQ(prompts[0].message, "");
}

TEST_F(EditPresetsWindow, CancelLeavesAllThreeTablesAsTheyWere)
{
    const qly_project imageBefore = image(), storedBefore = project();
    for (const auto& t : nameTables)
    {
        ui.expectDialog("Edit Presets", "").edit([](juce::Component& body) {
            auto& d = asNameEditor(body);
            // Clicking every toggle flips all rows, so a cancelled dialog that still wrote
            // anything would show in the comparison.
            for (auto& toggle : d.toggles)
                dialog_test::click(toggle);
            d.nameEditors[0].setText("Changed");
        }).press("Cancel");
        engine->editPresetNames(t.mode);
    }
    expectProjectUnchanged(imageBefore, storedBefore);
    EXPECT_TRUE(log.empty());
}

TEST_F(EditPresetsWindow, AllAuralizationPresetsUntickedComeBackWithTheFirstOn)
{
    ui.expectDialog("Edit Presets", "").edit([](juce::Component& body) {
        // Only rows that are on are clicked, so every row ends off before "OK".
        for (auto& toggle : asNameEditor(body).toggles)
            if (toggle.getToggleState())
                dialog_test::click(toggle);
    }).press("OK");
    engine->editPresetNames(AuralizationDialog::auralizationPresets);
    EXPECT_EQ(project().noise.auralization_on[0], 1);
    EXPECT_EQ(image().noise.auralization_on[0], 1);
    EXPECT_EQ(project().noise.auralization_select, 0);
}

TEST(TuningDialogFactory, MakesANameEditorForEachKindAndNothingElse)
{
    // Resets the engine's global state before building an engine without the fixture.
    resetEngineState();
    MemoryPreferences prefs;
    zor::ui::ScriptedUIHost ui;
    QLYDelegate engine(prefs, ui);
    TuningDialogFactory factory;
    // Kinds 0 to 2 each give an AuralizationDialog.
    for (int kind = 0; kind < 3; ++kind)
        EXPECT_NE(dynamic_cast<AuralizationDialog*>(factory.createAuralizationDialog(engine, kind).get()), nullptr);
    // Kinds just outside that range on either side give no dialog at all.
    EXPECT_EQ(factory.createAuralizationDialog(engine, 3), nullptr);
    EXPECT_EQ(factory.createAuralizationDialog(engine, -1), nullptr);
}

}  // namespace
