// Firmware update, device restore, the HDMI update and the about box of the
// configuration controller, against the simulated device's bootloader and
// flash memories, with the images built into the program. Waits run on the
// simulator's virtual clock except in the one real-speed update.
#include "controller_fixture.h"

#include "ZorFirmwareImages.h"

#include "device/zor_firmware.h"
#include "device/zor_params.h"
#include "device/zor_transfer.h"
#include "ui/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Advances the simulator's clock by ms milliseconds (ms × 1000 µs). A zero or negative ms advances
// nothing, so a negative value is never turned into a huge unsigned step. SetUp installs this as
// the UI sleep, so UI waits take no real time.
void virtualSleep(int ms)
{
    zorsim::advance_us(ms > 0 ? static_cast<uint64_t>(ms) * 1000 : 0);
}
// Reads the simulator's microsecond clock and truncates it to whole milliseconds, so 2,499 µs
// reads as 2 ms. It is paired with virtualSleep, so a wait that sleeps and then checks the time
// sees exactly the time it slept.
int64_t virtualNow()
{
    return static_cast<int64_t>(zorsim::now_us() / 1000);
}

// The failure box's title and text are compared exactly by expectBox, so both strings must match
// the controller's wording character for character.
const char* const failedTitle = "WARNING: Zor firmware update failed!";
const char* const failedMessage = "Retry updating Zor. If it fails repeatedly,\ncontinue and save data as a backup.\n";

// What the device's DSP flash holds after an image was written: the header, then the image bit-reversed.
std::vector<uint8_t> dspFlashFor(const ZorFirmwareImage& image)
{
    // Sixteen header bytes come first. Bytes 4–7 hold the image size, little-endian; for 222252
    // (0x0003642C) they are 2C 64 03 00. Bytes 8–11 hold 16, the offset where the image starts.
    // Bytes 12–15 stay zero from the vector's construction.
    std::vector<uint8_t> v(16 + image.size);
    std::memcpy(v.data(), "KEST", 4);
    for (int i = 0; i < 4; ++i)
    {
        v[4 + i] = static_cast<uint8_t>(image.size >> (8 * i));
        v[8 + i] = static_cast<uint8_t>(16 >> (8 * i));
    }
    std::memcpy(v.data() + 16, image.data, image.size);
    // Only the image part is bit-reversed; the header stays as written.
    zor_reverse_bits(v.data() + 16, image.size);
    return v;
}

// A prefix test: the flash may be longer than the expected content. The size check comes first so
// std::equal never reads past the end of a shorter flash.
bool startsWith(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& content)
{
    return flash.size() >= content.size() && std::equal(content.begin(), content.end(), flash.begin());
}

bool startsWith(const std::vector<uint8_t>& flash, const ZorFirmwareImage& image, size_t offset = 0)
{
    // Same prefix test, starting at offset; the bound covers offset plus image size.
    return flash.size() >= offset + image.size && std::equal(image.data, image.data + image.size, flash.begin() + offset);
}

// Counts logged transactions in mode 2 that are writes to the given group and index. Each matching
// entry adds the bool as 1, others add 0. Callers clear the log first, so the count covers only
// their own steps.
size_t countWrites(int group, int index)
{
    size_t n = 0;
    for (const auto& t : zorsim::log())
        n += t.mode == 2 && t.write && t.group == group && t.index == index;
    return n;
}

} // namespace

// The microcontroller image is Intel-HEX text. rfind at position 0 acts as a starts-with test. No
// '\r' may appear, so lines end in '\n' only. The last 12 characters must be the end-of-file
// record.
TEST(FirmwareImages, HaveTheirFormsAndSizesAndDiffer)
{
    const ZorFirmwareImage hex = ZorFirmware::microcontroller();
    ASSERT_EQ(hex.size, 461212u);
    const std::string text(reinterpret_cast<const char*>(hex.data), hex.size);
    EXPECT_EQ(text.rfind(":020000040000fa\n", 0), 0u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 12), ":00000001ff\n");

    // Every chunk the writer sends lies in the application region.
    zor_hex_segment* segments = nullptr;
    // zor_hex_parse returns 0 on success and builds a linked list of segments. The list is
    // released with zor_hex_free once the loop is done.
    ASSERT_EQ(zor_hex_parse(&segments, text.data(), text.size()), 0);
    size_t bytes = 0;
    for (const zor_hex_segment* s = segments; s != nullptr; s = s->next)
    {
        // Walks each segment in 56-byte steps, as the chunk writer does, and clips the last chunk
        // at the segment's end. A 100-byte segment at 0x6000 yields 0x6000–0x6037, then
        // 0x6038–0x6063.
        for (uint32_t a = s->start; a < s->end; a += 56)
        {
            const uint32_t last = std::min<uint32_t>(a + 56, s->end) - 1;
            int first = 0, end = 0;
            // Both ends of every chunk are classified, so a chunk that straddles a region boundary
            // fails even when its start lies in the application region.
            zor_pic_region(a, &first);
            zor_pic_region(last, &end);
            EXPECT_EQ(first, ZOR_PIC_REGION_APP) << std::hex << a;
            EXPECT_EQ(end, ZOR_PIC_REGION_APP) << std::hex << last;
        }
        bytes += s->end - s->start;
    }
    zor_hex_free(&segments);
    // A lower bound on the parsed bytes, so a parse that yields almost nothing cannot pass the
    // region checks.
    EXPECT_GT(bytes, 100000u);

    // Exact byte sizes of the raw images, which are not HEX text.
    const struct
    {
        ZorFirmwareImage image;
        size_t size;
    } raws[] = { { ZorFirmware::dspZorAB(), 222260 },         { ZorFirmware::dspZorC(), 222252 },
                 { ZorFirmware::dspZorDWithAes(), 222544 },   { ZorFirmware::dspZorDWithoutAes(), 222544 },
                 { ZorFirmware::hdmiHdcp(), 286720 },         { ZorFirmware::hdmiMicrocontroller(), 512000 } };
    for (const auto& r : raws)
        EXPECT_EQ(r.image.size, r.size);
    // The two ZOR-D images have the same size, so their first 4096 bytes are compared to prove
    // they are different images.
    EXPECT_FALSE(std::equal(raws[2].image.data, raws[2].image.data + 4096, raws[3].image.data));

    // dspFor picks the image from the model and options. For ZOR-D, 0x80 gives the AES image, and
    // 0x7F, with every other bit set, still gives the one without. The unit model gets a null
    // image.
    EXPECT_EQ(ZorFirmware::dspFor(ZOR_MODEL_A, 0).data, ZorFirmware::dspZorAB().data);
    EXPECT_EQ(ZorFirmware::dspFor(ZOR_MODEL_B, 0x80).data, ZorFirmware::dspZorAB().data);
    EXPECT_EQ(ZorFirmware::dspFor(ZOR_MODEL_C, 0).data, ZorFirmware::dspZorC().data);
    EXPECT_EQ(ZorFirmware::dspFor(ZOR_MODEL_D, 0x80).data, ZorFirmware::dspZorDWithAes().data);
    EXPECT_EQ(ZorFirmware::dspFor(ZOR_MODEL_D, 0x7F).data, ZorFirmware::dspZorDWithoutAes().data);
    EXPECT_EQ(ZorFirmware::dspFor(ZOR_MODEL_UNIT, 0).data, nullptr);
}

class FirmwareTest : public ControllerTest
{
protected:
    // The base setup runs first, then the virtual clock is installed and the carried versions are
    // staged for every test.
    void SetUp() override
    {
        ControllerTest::SetUp();
        zor::ui::setClock(&virtualSleep, &virtualNow);
        stageCarriedVersions();
    }
    // The images carry the newest firmware this program knows.
    static void stageCarriedVersions()
    {
        zorsim::ImageVersions v;
        v.fw_major = 4;
        v.fw_minor = 1;
        v.fw_patch = 0;
        v.dsp_major = 6;
        v.dsp_minor = 1;
        v.hdmi[0] = 56;
        v.hdmi[1] = 46;
        v.hdmi[2] = 52;
        zorsim::set_image_versions(v);
    }
    void TearDown() override
    {
        // The clock hooks are removed only after the base teardown, so anything it waits on still
        // runs on virtual time.
        ControllerTest::TearDown();
        zor::ui::setClock(nullptr, nullptr);
    }

    // Gives the base fixture the configuration from the last startWith, or a default one before
    // any call.
    zorsim::Config config() override { return unit; }

    // Starts on a unit built from cfg (the images' versions stay set).
    void startWith(const zorsim::Config& cfg)
    {
        // zorsim::reset replaces the whole simulated unit, so the carried versions must be staged
        // again after it.
        unit = cfg;
        zorsim::reset(cfg);
        stageCarriedVersions();
        ui.expectTask("Reading data from Zor...");
        // Versions are compared as major × 1000 + minor. Firmware 4.0 gives 4000, below 4001, so
        // the start-up shows the "newer than" box and the test dismisses it. Units at 4.1 with
        // signal processor 6.1 get no box.
        if (cfg.fw_major * 1000 + cfg.fw_minor < 4001 || cfg.dsp_major * 1000 + cfg.dsp_minor < 6001)
            ui.expectBox("WARNING: Zor Configuration is newer than Zor's firmware version!", zor::ui::Match::any())
                .press("Continue without updating");
        ASSERT_TRUE(controller->startUp());
        ASSERT_TRUE(controller->isConnected());
        // The log is cleared after start-up, so later checks see only the transactions of the test
        // body.
        zorsim::clear_log();
    }

    // Runs fn with the library's progress lines kept off the test output.
    template <typename Fn> auto quiet(Fn fn)
    {
        // Captures both streams around fn. Stdout is dropped, and stderr is kept in errors so a
        // failing expectation can print it. Each capture is paired with its matching Get call.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto r = fn();
        testing::internal::GetCapturedStdout();
        errors = testing::internal::GetCapturedStderr();
        return r;
    }

    // True if any logged mode-2 transaction addressed group 0, index 5. Reads and writes are not
    // told apart here.
    static bool resetSent()
    {
        for (const auto& t : zorsim::log())
            if (t.mode == 2 && t.group == 0 && t.index == 5)
                return true;
        return false;
    }

    zorsim::Config unit;
    // The stderr captured by the last quiet call.
    std::string errors;
};

TEST_F(FirmwareTest, SignalProcessorUpdatePicksTheImageForTheModelAndResets)
{
    // The flash before any case runs. The image-less case must end with exactly these bytes.
    const std::vector<uint8_t> factory = zorsim::dsp_flash();
    struct Case
    {
        uint16_t model;
        uint8_t options;
        ZorFirmwareImage image;
    } cases[] = {
        { ZOR_MODEL_A, 0, ZorFirmware::dspZorAB() },
        { ZOR_MODEL_B, 0x80, ZorFirmware::dspZorAB() },
        { ZOR_MODEL_C, 0, ZorFirmware::dspZorC() },
        { ZOR_MODEL_D, 0x80, ZorFirmware::dspZorDWithAes() },
        { ZOR_MODEL_D, 0x00, ZorFirmware::dspZorDWithoutAes() },
        { ZOR_MODEL_UNIT, 0, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << " options " << int(c.options));
        zorsim::Config cfg;
        cfg.model_code = c.model;
        cfg.options = c.options;
        // dsp_minor 0 makes the unit 6.0, so the update has something to bring. startWith
        // dismisses the start-up version box.
        cfg.dsp_minor = 0;
        // A fresh controller per case, so nothing held from the previous model carries over.
        controller = std::make_unique<ZorDelegate>(ui);
        startWith(cfg);
        ui.expectTask("Zor Firmware");
        if (c.image.data == nullptr)
        {
            // No image for the model: said so, and not reported as a success.
            ui.expectBox("Zor Firmware", zor::ui::Match::contains("carries no signal-processor firmware"));
            // Without an image, updateZor must return non-zero after the notice, not 0.
            EXPECT_NE(quiet([&] { return controller->updateZor(2); }), 0);
        }
        else
            EXPECT_EQ(quiet([&] { return controller->updateZor(2); }), 0) << errors;
        ui.expectAllAnswered();
        const std::vector<uint8_t> flash = zorsim::dsp_flash();
        if (c.image.data != nullptr)
        {
            EXPECT_TRUE(startsWith(flash, dspFlashFor(c.image)));
            // The simulator's own version record must show the carried 6.1 after the write.
            EXPECT_EQ(zorsim::config().dsp_minor, 1);
        }
        else
            EXPECT_TRUE(flash == factory) << "nothing written";
        const auto prompts = ui.prompts();
        // Searches from the newest prompt back for the last "Zor Firmware" task that posted status
        // lines, since later prompts may have none.
        const auto task = std::find_if(prompts.rbegin(), prompts.rend(), [](const zor::ui::Prompt& p) {
            return p.title == "Zor Firmware" && !p.statusMessages.empty();
        });
        ASSERT_NE(task, prompts.rend());
        // updateZor(2) posts exactly one status line.
        EXPECT_EQ(task->statusMessages, std::vector<std::string> { "Updating DSP" });
        // Reset after a write, and open again once the unit is back.
        EXPECT_EQ(resetSent(), c.image.data != nullptr);
        ASSERT_TRUE(controller->isConnected());
        // Reading the model info through the new handle shows the connection is usable, not just
        // flagged as open.
        EXPECT_EQ(zor_read_model_info(controller->getHandle()), 0);
        // Stops at the first failing case, so later cases do not run on a broken state.
        if (HasFailure())
            return;
    }
}

TEST_F(FirmwareTest, MicrocontrollerUpdateWritesOnlyTheApplicationRegionAndDoesNotReset)
{
    zorsim::Config cfg;
    // Firmware 4.0 (4000 < 4001), so the microcontroller has an update to take. updateZor(1)
    // updates only the microcontroller.
    cfg.fw_minor = 0;
    startWith(cfg);
    const std::vector<uint8_t> before = zorsim::pic_flash();
    ui.expectTask("Zor Firmware");
    EXPECT_EQ(quiet([&] { return controller->updateZor(1); }), 0) << errors;
    EXPECT_EQ(ui.prompts().back().statusMessages, std::vector<std::string> { "Updating Microcontroller" });
    EXPECT_FALSE(resetSent());
    EXPECT_EQ(zorsim::config().fw_minor, 1);

    const std::vector<uint8_t> flash = zorsim::pic_flash();
    // The flash keeps its size; the first 0x6000 bytes are then compared with the snapshot taken
    // before.
    ASSERT_EQ(flash.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x6000, flash.begin())) << "boot region untouched";
    const ZorFirmwareImage hex = ZorFirmware::microcontroller();
    zor_hex_segment* segments = nullptr;
    ASSERT_EQ(zor_hex_parse(&segments, reinterpret_cast<const char*>(hex.data), hex.size), 0);
    uint32_t end = 0;
    for (const zor_hex_segment* s = segments; s != nullptr; s = s->next)
    {
        // Each parsed segment must appear in the flash at its own start address.
        EXPECT_TRUE(std::equal(s->data, s->data + (s->end - s->start), flash.begin() + s->start)) << s->start;
        // end ends up as the highest segment end, so flash[end] is the first byte past the written
        // image.
        end = std::max(end, s->end);
    }
    zor_hex_free(&segments);
    // Past the image the erased application region stays blank; the configuration words stay.
    EXPECT_EQ(flash[end], 0xFF);
    // Everything from 0x557F4 to the end of the flash must match the snapshot.
    EXPECT_TRUE(std::equal(before.begin() + 0x557F4, before.end(), flash.begin() + 0x557F4));
}

TEST_F(FirmwareTest, FullUpdateGoesToStandbyFirstAndRereadsWhenSaveOffIsOn)
{
    zorsim::Config cfg;
    cfg.dsp_minor = 0;
    startWith(cfg);
    // With save_off set, a full update reads the unit again between the two writes, hence the read
    // task between the two firmware tasks.
    controller->state.current.setup.save_off = 1;
    ui.expectTask("Zor Firmware");
    ui.expectTask("Reading data from Zor...");
    ui.expectTask("Zor Firmware");
    EXPECT_EQ(quiet([&] { return controller->updateZor(0); }), 0) << errors;
    ui.expectAllAnswered();
    // The last task lists both parts in order: the microcontroller first, then the signal
    // processor.
    EXPECT_EQ(ui.prompts().back().statusMessages,
              (std::vector<std::string> { "Updating Microcontroller", "Updating DSP" }));
    EXPECT_TRUE(startsWith(zorsim::dsp_flash(), dspFlashFor(ZorFirmware::dspZorDWithoutAes())));
    EXPECT_TRUE(resetSent());
    EXPECT_TRUE(controller->isConnected());
    EXPECT_EQ(zorsim::power_state(), 0); // standby until the settings are restored
}

TEST_F(FirmwareTest, RestoreWritesTheProgramsSettingsSavesAndPowersOn)
{
    startOnline();
    // The unit is put into standby first, so the power-state check proves the restore switched it
    // on.
    ASSERT_EQ(zor_set_power(controller->getHandle(), 0), 0);
    zor_preset p = controller->state.current.presets.preset[4];
    // Toggles the gain between 3 and 2, so the value written always differs from the one the unit
    // holds.
    p.gain_dB = p.gain_dB == 3.0f ? 2.0f : 3.0f;
    controller->state.current.presets.preset[4] = p;
    zorsim::clear_log();
    ui.expectTask("Restoring Zor Settings...");
    EXPECT_EQ(controller->restoreZor(true), 0);
    float gain = 0;
    ASSERT_EQ(zor_get_preset_gain(controller->getHandle(), &gain, 4), 0);
    EXPECT_EQ(gain, p.gain_dB);
    EXPECT_EQ(countWrites(0, 24), 1u); // saved to the EEPROM
    EXPECT_GE(zorsim::power_state(), 2);

    // Without writing: only the save and the power.
    ASSERT_EQ(zor_set_power(controller->getHandle(), 0), 0);
    zorsim::clear_log();
    ui.expectTask("Restoring Zor Settings...");
    EXPECT_EQ(controller->restoreZor(false), 0);
    // Without writing, group 2, index 6 gets no write, while the save still happens once.
    EXPECT_EQ(countWrites(2, 6), 0u);
    EXPECT_EQ(countWrites(0, 24), 1u);
    EXPECT_GE(zorsim::power_state(), 2);

    // A unit that never comes back on fails after the time limit.
    zorsim::inject(zorsim::Fault::Standby, 1000000);
    ui.expectTask("Restoring Zor Settings...");
    const uint64_t start = zorsim::now_us();
    EXPECT_NE(controller->restoreZor(false), 0);
    // At least 60 s of virtual time must pass before the failure. Because the wait runs on the
    // simulator clock, it costs no real time.
    EXPECT_GE(zorsim::now_us() - start, 60000000u);
    zorsim::clear_faults();

    // Offline nothing runs.
    controller->disconnect();
    // Offline, restoreZor returns non-zero with no task expected.
    EXPECT_NE(controller->restoreZor(true), 0);
}

TEST_F(FirmwareTest, FailedUpdateOffersRetryWhichRunsTheNextAttempt)
{
    zorsim::Config cfg;
    cfg.fw_minor = 0;
    cfg.dsp_minor = 0;
    startWith(cfg);
    // The microcontroller write fails part-way; the unit stays on the bus.
    ui.expectTask("Zor Firmware");
    ui.expectTask("Zor Firmware");
    // The first attempt runs two tasks before the failure box. Retry then runs both writes again
    // and the restore.
    ui.expectBox(failedTitle, failedMessage).press("Retry");
    ui.expectTask("Zor Firmware"); // the microcontroller
    ui.expectTask("Zor Firmware"); // the signal processor
    ui.expectTask("Restoring Zor Settings...");
    // One write error, scheduled 400 transactions ahead so it lands part-way through the first
    // write.
    zorsim::inject(zorsim::Fault::WriteError, 1, zorsim::transaction_count() + 400);
    quiet([&] {
        controller->updateFirmware();
        return 0;
    });
    ui.expectAllAnswered();
    EXPECT_TRUE(controller->isConnected());
    // The versions held by the controller show that the retried writes brought 4.1 and 6.1.
    EXPECT_EQ(controller->state.info.fw_minor, 1);
    EXPECT_EQ(controller->state.info.dsp_minor, 1);
    EXPECT_GE(zorsim::power_state(), 2);
    EXPECT_TRUE(titles.empty());
}

TEST_F(FirmwareTest, ContinueAfterAFailedUpdateLeavesTheProgramOffline)
{
    startOnline();
    // A copy of the held records. After Continue, the presets must be unchanged in memory even
    // though the program is offline.
    const ZorRecords held = controller->state.current;
    ui.expectTask("Zor Firmware");
    ui.expectTask("Zor Firmware");
    ui.expectBox(failedTitle, failedMessage).press("Continue");
    zorsim::inject(zorsim::Fault::WriteError, 1, zorsim::transaction_count() + 400);
    quiet([&] {
        controller->updateFirmware();
        return 0;
    });
    EXPECT_FALSE(controller->isConnected());
    EXPECT_EQ(titles, std::vector<bool> { false });
    EXPECT_EQ(std::memcmp(&held.presets, &controller->state.current.presets, sizeof held.presets), 0);
}

TEST_F(FirmwareTest, AFailedReconnectCountsAsAnotherFailure)
{
    startOnline();
    ui.expectTask("Zor Firmware");
    ui.expectTask("Zor Firmware");
    // Retry counts a failed reconnect as a second failure, so the same box appears twice before
    // Continue ends it.
    ui.expectBox(failedTitle, failedMessage).press("Retry"); // the unit has gone for good
    ui.expectBox(failedTitle, failedMessage).press("Continue");
    // The disconnect comes 300 transactions into the update.
    zorsim::inject(zorsim::Fault::Disconnect, 1, zorsim::transaction_count() + 300);
    quiet([&] {
        controller->updateFirmware();
        return 0;
    });
    EXPECT_FALSE(controller->isConnected());
    EXPECT_EQ(titles, std::vector<bool> { false });
}

TEST_F(FirmwareTest, LosingTheUnitDuringTheRereadStopsAndKeepsTheProgramsSettings)
{
    startOnline();
    controller->state.current.setup.save_off = 1;
    controller->state.current.presets.preset[0].gain_dB = 4.5f;
    // Already in standby: the update's standby step is one request and one poll; the read's first request fails.
    ASSERT_EQ(zor_set_power(controller->getHandle(), 0), 0);
    // One second of virtual time lets the standby settle before the fault is scheduled.
    zorsim::advance_us(1000000);
    // Three transactions ahead is the read's first request, per the count given above.
    zorsim::inject(zorsim::Fault::Disconnect, 1, zorsim::transaction_count() + 3);
    ui.expectTask("Zor Firmware");
    ui.expectTask("Reading data from Zor...");
    // The communication error comes first. Going offline then leads to the update's failure box.
    expectCommunicationError().press("Go to Offline Mode");
    ui.expectBox(failedTitle, failedMessage).press("Continue");
    quiet([&] {
        controller->updateFirmware();
        return 0;
    });
    ui.expectAllAnswered();
    EXPECT_FALSE(controller->isConnected());
    EXPECT_EQ(controller->state.current.presets.preset[0].gain_dB, 4.5f) << "not replaced by the defaults";
    EXPECT_EQ(controller->state.current.setup.save_off, 1);
    EXPECT_EQ(titles, (std::vector<bool> { false, false }));
}

// ---- HDMI --------------------------------------------------------------------------

namespace {

// Builds a unit with the given HDMI board and version. The firmware minor and patch default to 1
// and 0, the staged carried values, so only the HDMI version decides the question.
zorsim::Config hdmiUnit(uint8_t board, uint8_t major, uint8_t minor, uint8_t fwMinor = 1, uint8_t fwPatch = 0)
{
    zorsim::Config cfg;
    cfg.hdmi[0] = board;
    cfg.hdmi[1] = major;
    cfg.hdmi[2] = minor;
    cfg.fw_minor = fwMinor;
    cfg.fw_patch = fwPatch;
    return cfg;
}

} // namespace

TEST_F(FirmwareTest, HdmiQuestionsByBoardAndVersionStopWithoutWriting)
{
    struct Case
    {
        zorsim::Config unit;
        const char* title;
        const char* message;
        // Versions compare as major × 1000 + minor against the staged 46.52. Board 56 at 46.53 or
        // 47.0 is newer, and 46.52 asks to reflash. A firmware patch of 1, or firmware minor 0,
        // asks for the main update first. Board 0 with a version is unrecognised.
        const char* press; // null: the box's one button
    } cases[] = {
        { hdmiUnit(11, 1, 2), "HDMI", "HDMI firmware is up to date.\n", nullptr },
        { hdmiUnit(44, 46, 52), "HDMI", "HDMI firmware is up to date.\n", nullptr },
        { hdmiUnit(56, 46, 51, 1, 1), "HDMI can not be updated", "First update Zor Firmware.\n", nullptr },
        { hdmiUnit(0, 0, 0, 0), "HDMI can not be updated", "First update Zor Firmware.\n", nullptr },
        { hdmiUnit(56, 46, 52), "HDMI firmware is already up to date\n",
          "Do you want to reflash the same update again?\n", "No" },
        { hdmiUnit(56, 46, 53), "HDMI firmware is newer than this Zor Configuration software\n",
          "Do you want to update HDMI to an older version?\n", "No" },
        { hdmiUnit(56, 47, 0), "HDMI firmware is newer than this Zor Configuration software\n",
          "Do you want to update HDMI to an older version?\n", "No" },
        { hdmiUnit(0, 3, 4), "HDMI hardware version unrecognisable.\n", "Do you want to update assuming HDMI 2.0b?\n",
          "No" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        controller = std::make_unique<ZorDelegate>(ui);
        startWith(c.unit);
        // With press null the box is left to its single button. Every case must end without any
        // write.
        auto& box = ui.expectBox(c.title, c.message);
        if (c.press != nullptr)
            box.press(c.press);
        controller->updateHDMI();
        ui.expectAllAnswered();
        EXPECT_TRUE(writes().empty()) << logText();
        if (HasFailure())
            return;
    }
    // Offline nothing is asked.
    controller->disconnect();
    // Offline, updateHDMI is called with no box expected.
    controller->updateHDMI();
}

TEST_F(FirmwareTest, HdmiUpdateWritesBothPartsAndReportsAFailedVersionSaveAfterwards)
{
    startWith(hdmiUnit(56, 46, 51));
    // The Refused fault, injected with no count or position, hits the next request, which is the
    // version save.
    zorsim::inject(zorsim::Fault::Refused); // the version save, the task's first request
    ui.expectTask("HDMI Firmware");
    ui.expectBox("HDMI", "Could not save HDMI version to eeprom.\n").press("Continue");
    quiet([&] {
        controller->updateHDMI();
        return 0;
    });
    ui.expectAllAnswered();
    // The task is the second-to-last prompt, because the failure box for the version save comes
    // after it.
    const auto task = ui.prompts()[ui.prompts().size() - 2];
    EXPECT_EQ(task.statusMessages,
              (std::vector<std::string> { "Updating HDMI 2.0b HDCP", "Updating HDMI 2.0b Microcontroller" }));
    EXPECT_TRUE(startsWith(zorsim::hdmi_flash(1), ZorFirmware::hdmiHdcp()));
    EXPECT_TRUE(startsWith(zorsim::hdmi_flash(0), ZorFirmware::hdmiMicrocontroller()));
    EXPECT_GE(zorsim::power_state(), 2);
    zor_info info;
    controller->getInfo(info);
    EXPECT_EQ(info.hdmi[0], 56);
    // 46 × 1000 + 52 = 46052, the staged 46.52, now read back from the unit.
    EXPECT_EQ(info.hdmi[1] * 1000 + info.hdmi[2], 46052);
    EXPECT_EQ(countWrites(1, 0), 2u); // standby, then on
}

TEST_F(FirmwareTest, HdmiUpdateOfAnUnknownOrBlankBoardSkipsTheVersionSave)
{
    // Board 0 at 0.0 is unrecognised. Updating anyway skips the version save, so group 0, index 24
    // gets no write.
    startWith(hdmiUnit(0, 0, 0));
    ui.expectBox("HDMI hardware version unrecognisable.\n", "Do you want to update assuming HDMI 2.0b?\n")
        .press("Update");
    ui.expectTask("HDMI Firmware");
    quiet([&] {
        controller->updateHDMI();
        return 0;
    });
    ui.expectAllAnswered();
    EXPECT_EQ(countWrites(0, 24), 0u);
    EXPECT_TRUE(startsWith(zorsim::hdmi_flash(0), ZorFirmware::hdmiMicrocontroller()));

    // A board without valid firmware: a notice, then the update; cut off half-way it ends in the error box.
    controller = std::make_unique<ZorDelegate>(ui);
    startWith(hdmiUnit(56, 0, 0));
    ui.expectBox("HDMI has no valid firmware", "If Zor display shows error, click it away before proceeding.\n");
    ui.expectTask("HDMI Firmware");
    ui.expectBox("Error", "HDMI firmware update failed!\nRestart Zor and Zor Configuration and try again.\n");
    // The disconnect is scheduled 2000 transactions ahead, inside the HDMI write, so the update
    // ends in the error box.
    zorsim::inject(zorsim::Fault::Disconnect, 1, zorsim::transaction_count() + 2000);
    quiet([&] {
        controller->updateHDMI();
        return 0;
    });
    ui.expectAllAnswered();
    // A failed update makes no version save either.
    EXPECT_EQ(countWrites(0, 24), 0u);
}

// ---- About box -----------------------------------------------------------------------

namespace {

zor::ui::Match aboutNotice()
{
    // Matches any message that ends in "\nVersion 9.1.0" and has something before it, since the
    // size must be strictly greater. The second argument describes the match when it fails.
    return zor::ui::Match::where(
        [](const std::string& m) {
            const std::string last = "\nVersion 9.1.0";
            return m.size() > last.size() && m.compare(m.size() - last.size(), last.size(), last) == 0;
        },
        "a notice ending in \"Version 9.1.0\"");
}

} // namespace

TEST_F(FirmwareTest, AboutBoxButtons)
{
    // The about box offers three buttons, checked in order after the first, plain close.
    startOnline(); // firmware 4.1.0, signal processor 6.1
    ui.expectBox("Zor Configuration", aboutNotice()).press("Close");
    controller->showAbout();
    const auto about = ui.prompts().back();
    ASSERT_EQ(about.buttons.size(), 3u);
    EXPECT_EQ(about.buttons[0].text, "Close");
    EXPECT_EQ(about.buttons[1].text, "Zor Firmware Update");
    EXPECT_EQ(about.buttons[2].text, "HDMI Firmware Update");

    ui.expectBox("Zor Configuration", aboutNotice()).press("Zor Firmware Update");
    // On a current unit, the firmware button asks first. "Not update Zor" stops without writing.
    ui.expectBox("Notice", "Zor has already latest firmware").press("Not update Zor");
    controller->showAbout();

    ui.expectBox("Zor Configuration", aboutNotice()).press("HDMI Firmware Update");
    ui.expectBox("HDMI", "HDMI firmware is up to date.\n"); // the simulated unit's board is type 1
    controller->showAbout();
    ui.expectAllAnswered();
    // None of the three dialogs wrote anything to the unit.
    EXPECT_TRUE(writes().empty()) << logText();

    // Asked first, then updated on request.
    ui.expectBox("Zor Configuration", aboutNotice()).press("Zor Firmware Update");
    // Choosing "Update Zor" runs both firmware tasks and then restores the settings.
    ui.expectBox("Notice", "Zor has already latest firmware").press("Update Zor");
    ui.expectTask("Zor Firmware");
    ui.expectTask("Zor Firmware");
    ui.expectTask("Restoring Zor Settings...");
    quiet([&] {
        controller->showAbout();
        return 0;
    });
    ui.expectAllAnswered();
    EXPECT_TRUE(controller->isConnected());
    EXPECT_GE(zorsim::power_state(), 2);
}

TEST_F(FirmwareTest, AboutBoxUpdatesAPatchedFirmwareWithoutAskingAndNothingOffline)
{
    zorsim::Config cfg;
    // Firmware 4.1.1 differs from the carried 4.1.0 only in the patch. The firmware button then
    // updates without the notice and ends at patch 0.
    cfg.fw_patch = 1;
    startWith(cfg);
    ui.expectBox("Zor Configuration", aboutNotice()).press("Zor Firmware Update");
    ui.expectTask("Zor Firmware");
    ui.expectTask("Zor Firmware");
    ui.expectTask("Restoring Zor Settings...");
    quiet([&] {
        controller->showAbout();
        return 0;
    });
    ui.expectAllAnswered();
    EXPECT_EQ(controller->state.info.fw_patch, 0);

    // Offline, each about-box button leads to nothing after the box.
    controller->disconnect();
    ui.expectBox("Zor Configuration", aboutNotice()).press("Zor Firmware Update");
    controller->showAbout();
    ui.expectBox("Zor Configuration", aboutNotice()).press("HDMI Firmware Update");
    controller->showAbout();
}

// One update at the simulator's real speed, with the system clock.
TEST_F(FirmwareTest, SignalProcessorUpdateAtRealSpeed)
{
    zorsim::Config cfg;
    cfg.model_code = ZOR_MODEL_C;
    cfg.dsp_minor = 0;
    startWith(cfg);
    // All three hooks are undone: the UI clock, the library's sleep hook and the simulator's
    // virtual time. Otherwise some waits would still skip real time.
    zor::ui::setClock(nullptr, nullptr);
    zor_set_sleep_hook(nullptr);
    zorsim::set_virtual_time(false);
    ui.expectTask("Zor Firmware");
    // The steady clock measures the real duration of the update.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(quiet([&] { return controller->updateZor(2); }), 0) << errors;
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(startsWith(zorsim::dsp_flash(), dspFlashFor(ZorFirmware::dspZorC())));
    EXPECT_TRUE(controller->isConnected());
    EXPECT_GE(seconds, 5.0); // to the bootloader, back, and the reset's absence from the bus
}

// Every update button of the start-up, pressed on a simulated unit: the
// versions the unit ends with, and no "newer than Zor's firmware" box after an
// update that brought the carried firmware.
TEST_F(FirmwareTest, StartUpUpdateButtonsEndWithTheCarriedFirmware)
{
    const char* const newerTitle = "WARNING: Zor Configuration is newer than Zor's firmware version!";
    struct Case
    {
        const char* name;
        uint16_t model;
        uint8_t fwMajor, fwMinor, dspMajor, dspMinor;
        bool bootloader;
        const char* boxMessage; // the start-up box and its update button
        const char* button;
        std::vector<const char*> tasks;
        bool imageMissing; // the model has no signal-processor image
    };
    // The start-up box texts, matched against the box message. newerTitle alone is matched as a
    // title instead.
    const char* const tooOld = "Too old firmware version.";
    const char* const noFirmware = "Zor has no valid firmware installed.";
    const char* const downgrade = "Use a newer version of Zor Configuration.\n\nAlternatively you can downgrade to Zor "
                                  "9.1.0.\nNote that this will reset all settings in Zor.";
    // Two firmware writes and then a fresh read, the sequence for most buttons.
    const std::vector<const char*> twoWrites { "Zor Firmware", "Zor Firmware", "Reading data from Zor..." };
    const Case cases[] = {
        { "too old, ZOR-D", ZOR_MODEL_D, 2, 0, 5, 0, false, tooOld, "Update and reset Zor", twoWrites, false },
        { "too old, ZOR-A", ZOR_MODEL_A, 2, 0, 5, 0, false, tooOld, "Update and reset Zor", twoWrites, false },
        { "no firmware, ZOR-C", ZOR_MODEL_C, 4, 1, 5, 0, true, noFirmware, "Update and reset Zor", twoWrites, false },
        { "too new, ZOR-B", ZOR_MODEL_B, 4, 2, 6, 1, false, downgrade, "Downgrade and reset Zor",
          { "Zor Firmware", "Zor Firmware", "Restoring Zor Settings...", "Reading data from Zor..." }, false },
        { "older, update button", ZOR_MODEL_D, 4, 0, 6, 0, false, newerTitle, "Update Zor",
          { "Reading data from Zor...", "Zor Firmware", "Zor Firmware", "Restoring Zor Settings..." }, false },
        { "too old, model without image", ZOR_MODEL_UNIT, 2, 0, 5, 0, false, tooOld, "Update and reset Zor",
          twoWrites, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        zorsim::Config cfg;
        cfg.model_code = c.model;
        cfg.fw_major = c.fwMajor;
        cfg.fw_minor = c.fwMinor;
        cfg.dsp_major = c.dspMajor;
        cfg.dsp_minor = c.dspMinor;
        cfg.start_in_bootloader = c.bootloader;
        zorsim::reset(cfg);
        stageCarriedVersions();
        controller = std::make_unique<ZorDelegate>(ui);
        // The "newer than" box comes after the first read, so that case expects the read task
        // before the box. The others open with the box.
        const bool newerBox = std::string(c.boxMessage) == newerTitle;
        if (newerBox)
        {
            ui.expectTask(c.tasks[0]);
            ui.expectBox(newerTitle, zor::ui::Match::any()).press(c.button);
            for (size_t i = 1; i < c.tasks.size(); ++i)
                ui.expectTask(c.tasks[i]);
        }
        else
        {
            ui.expectBox(zor::ui::Match::any(), c.boxMessage).press(c.button);
            for (size_t i = 0; i < c.tasks.size(); ++i)
            {
                ui.expectTask(c.tasks[i]);
                // For the model without an image, the notice follows the second task, the
                // signal-processor write.
                if (c.imageMissing && i == 1)
                    ui.expectBox("Zor Firmware", zor::ui::Match::contains("carries no signal-processor firmware"));
            }
            // The signal processor stays at 5.0 (5000 < 6001), so the version warning appears
            // again and is dismissed.
            if (c.imageMissing) // the signal processor kept its old version: the warning is right
                ui.expectBox(newerTitle, zor::ui::Match::any()).press("Continue without updating");
        }
        quiet([&] { return controller->startUp(); });
        ui.expectAllAnswered();
        ASSERT_TRUE(controller->isConnected()) << errors;
        zor_info info {};
        controller->getInfo(info);
        EXPECT_EQ(ZorDelegate::firmwareVersion(info), 4001);
        // The signal processor reads 5000 when the image was missing, and otherwise the carried
        // 6.1 as 6001.
        EXPECT_EQ(ZorDelegate::dspVersion(info), c.imageMissing ? 5000 : 6001);
        EXPECT_EQ(zorsim::config().fw_minor, 1);
        EXPECT_EQ(zorsim::config().dsp_major * 1000 + zorsim::config().dsp_minor, c.imageMissing ? 5000 : 6001);
        EXPECT_EQ(info.model_code, c.model);
        // The controller is destroyed before the next case resets the simulator.
        controller.reset();
        if (HasFailure())
            return;
    }
}

// The upgrade button: a unit that reports an older firmware once it is switched
// on (start-up read 2.1 before, 1.9 after the standby box).
TEST_F(FirmwareTest, StartUpUpgradeButtonEndsWithTheCarriedFirmware)
{
    zorsim::Config cfg;
    cfg.model_code = ZOR_MODEL_C;
    cfg.fw_major = 2;
    cfg.fw_minor = 1;
    cfg.dsp_major = 5;
    cfg.dsp_minor = 0;
    cfg.powered = false;
    zorsim::reset(cfg);
    stageCarriedVersions();
    controller = std::make_unique<ZorDelegate>(ui);
    ui.expectBox("Zor is in standby", "Power on Zor and retry.")
        .meanwhile([this, cfg]() mutable {
            cfg.fw_minor = 0;
            cfg.fw_major = 1;
            cfg.powered = true;
            zorsim::set_identity(cfg);
            ASSERT_EQ(zor_set_power(controller->getHandle(), 1), 0);
            zorsim::advance_us(3000000);
        })
        .press("Retry");
    ui.expectBox("WARNING: Zor Configuration is too new for Zor's firmware version!",
                 "Use an older version of Zor Configuration.\n\nAlternatively you can upgrade to Zor 9.1.0.\n"
                 "Note that this will reset all settings in Zor.")
        .press("Upgrade and reset Zor");
    // Both firmware writes, the restore, and the read that follows.
    for (const char* task : { "Zor Firmware", "Zor Firmware", "Restoring Zor Settings...", "Reading data from Zor..." })
        ui.expectTask(task);
    quiet([&] { return controller->startUp(); });
    ui.expectAllAnswered();
    ASSERT_TRUE(controller->isConnected()) << errors;
    zor_info info {};
    controller->getInfo(info);
    EXPECT_EQ(ZorDelegate::firmwareVersion(info), 4001);
    EXPECT_EQ(ZorDelegate::dspVersion(info), 6001);
    EXPECT_TRUE(startsWith(zorsim::dsp_flash(), dspFlashFor(ZorFirmware::dspZorC())));
}
