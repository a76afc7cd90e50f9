// The in-car tuning page's OSC link over real UDP on 127.0.0.1: the VR and
// DSP applications are peers of the test's own, bound to free ports stored as
// the endpoints before the engine is built, decoding with their own OSC 1.0
// decoder. Received messages are handed to the page in-process, as the
// message-loop receiver would. Also the parameter export transfer and the
// receive side of it.
#include "incar_fixture.h"
#include "osc_peer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace {

using osc_test::Message;
using osc_test::Peer;

// The page with the parameter export replaced by a file of the test's own.
class TransferPage : public YLMOComponent
{
public:
    using YLMOComponent::YLMOComponent;
    // The file handed back as the export; its text is what the transfer must reproduce.
    juce::File exportFile;
    // Returned as the export status; nonzero makes sendDspParameters warn and send nothing.
    int status = 0;

protected:
    // Skips writing any export and points the caller at the test's own file.
    int writeExport(juce::File& file) override
    {
        file = exportFile;
        return status;
    }
};

class InCarLink : public incar_test::InCarTest
{
protected:
    // Runs before the engine is built, so its endpoints come from these values.
    void beforeEngine() override
    {
        prefs.values["lastIPAddress"] = "127.0.0.1";
        // The VR send port is the peer's own port, so replies land in vr.
        prefs.values["lastSendPort"] = juce::String(vr.port());
        // Receive ports are free ports; one case shows nothing binds them.
        prefs.values["lastReceivePort"] = juce::String(osc_test::freePort());
        prefs.values["lastIPAddress2"] = "127.0.0.1";
        prefs.values["lastSendPort2"] = juce::String(dsp.port());
        prefs.values["lastReceivePort2"] = juce::String(osc_test::freePort());
    }

    void SetUp() override
    {
        InCarTest::SetUp();
        // The base's page is destroyed before the replacement is built, so the two pages never
        // exist together.
        page.reset();
        transferPage = new TransferPage(*engine);
        // page owns the replacement; transferPage is a non-owning view of it for the transfer
        // tests.
        page.reset(transferPage);
    }

    // Three cars, a song of another sample rate (so no song is loaded) and a
    // 4-channel road noise; the folder restored.
    void restoreFolder()
    {
        car("C1 Sedan.zorc");
        car("C2 Van.zorc");
        car("C3 Bus.zorc");
        // A song at 44100 Hz: the load is refused with the error box below, so no song frames are
        // loaded.
        demo_test::writeWav(folder.getChildFile("S1 Song.wav"), 4410, 1, 44100.0f);
        // A 4-channel road noise; its load is expected by expectWavLoad.
        demo_test::writeWav(folder.getChildFile("R1 City.wav"), 4800, 4);
        prefs.values["lastYLMOdirectory"] = folder.getFullPathName();
        expectCarLoad();
        ui.expectBox("Error while loading the file:", "file needs have 48000 Hz sampling frequency\n");
        expectWavLoad();
        // Restoring loads the first car, the song attempt and the road noise against the
        // expectations queued above.
        ASSERT_TRUE(page->restoreDataDirectory());
        ASSERT_EQ(qly_playback_file.frames, 0);
    }

    template <typename... Args>
    void send(const char* address, Args&&... args)
    {
        // Delivers the message straight to the page's handler, bypassing the sockets on the
        // receive side.
        page->oscMessageReceived(juce::OSCMessage(juce::OSCAddressPattern(address), std::forward<Args>(args)...));
    }

    std::vector<std::string> comboReply(const std::string& name, const juce::ComboBox& box)
    {
        // A list reply is its count, each name, then the selected index: a 3-item combo gives 5
        // strings.
        std::vector<std::string> t {"/kestrovan/n-" + name + "s " + std::to_string(box.getNumItems())};
        for (int i = 0; i < box.getNumItems(); ++i)
            t.push_back("/kestrovan/name-" + name + " " + box.getItemText(i).toStdString());
        t.push_back("/kestrovan/index-" + name + " " + std::to_string(box.getSelectedItemIndex()));
        return t;
    }

    static void append(std::vector<std::string>& to, const std::vector<std::string>& more)
    {
        to.insert(to.end(), more.begin(), more.end());
    }

    void expectWarning(const std::string& text) { ui.expectBox("YLMO Auralization Tuning Tool", text); }

    // Writes lines of the given length (without the line break) as the export.
    void exportLines(int count, int length = 20)
    {
        juce::String text;
        for (int i = 0; i < count; ++i)
            text << juce::String(i).paddedLeft('k', length) << "\n";
        // The export is written into a directory only its owner may enter.
        const juce::File dir = folder.getChildFile("private");
        dir.createDirectory();
        ::chmod(dir.getFullPathName().toRawUTF8(), 0700);
        // Each call replaces the file, so one page can be given a new export per case.
        transferPage->exportFile = dir.getChildFile("export.txt");
        ASSERT_TRUE(transferPage->exportFile.replaceWithText(text, false, false, "\n"));
    }

    Peer vr, dsp;
    TransferPage* transferPage = nullptr;
};

TEST_F(InCarLink, NothingIsHandledBeforeTheFolderIsRestored)
{
    // Before the folder is restored the message is ignored: no sender, no reply.
    send("/kestrovan/full-sync", 1);
    EXPECT_FALSE(page->isVrSenderAttempted());
    EXPECT_TRUE(vr.receive().empty());
}

TEST_F(InCarLink, AnyAcceptedMessageConnectsTheVrSenderAndNothingBindsTheReceivePorts)
{
    restoreFolder();
    // An unknown address still counts as accepted: the VR sender connects, the DSP sender does
    // not, and nothing is replied.
    send("/kestrovan/nope", 1);
    EXPECT_TRUE(page->isVrSenderAttempted());
    EXPECT_FALSE(page->isDspSenderAttempted());
    EXPECT_TRUE(vr.receive().empty());

    for (int port : {engine->oscReceivePort, engine->oscReceivePort2}) {
        // Binding succeeds only because the engine holds neither receive port.
        juce::DatagramSocket probe(false);
        EXPECT_TRUE(probe.bindToPort(port, "127.0.0.1")) << port;
    }
}

TEST_F(InCarLink, FullSyncRepliesEveryListAndValueInOrder)
{
    restoreFolder();
    send("/kestrovan/full-sync", 0);
    // Collects datagrams up to and including the closing all-sent.
    const std::vector<Message> got = vr.receiveThrough("/kestrovan/all-sent");

    std::vector<std::string> expected {"/kestrovan/n-cars 3", "/kestrovan/name-car Sedan", "/kestrovan/name-car Van",
                                       "/kestrovan/name-car Bus", "/kestrovan/index-car 0"};
    append(expected, comboReply("seat", page->seatCombo));
    append(expected, comboReply("preset", page->presetCombo));
    // The song is listed though its load was refused; names drop the leading code and the
    // extension.
    append(expected, {"/kestrovan/n-songs 1", "/kestrovan/name-song Song", "/kestrovan/index-song 0",
                      "/kestrovan/n-speeds 3", "/kestrovan/name-speed Off", "/kestrovan/name-speed 0 km/h",
                      "/kestrovan/name-speed 20 km/h", "/kestrovan/index-speed 0", "/kestrovan/n-roads 1",
                      "/kestrovan/name-road City", "/kestrovan/index-road 0", "/kestrovan/volume 60",
                      "/kestrovan/balance 0", "/kestrovan/bass 0", "/kestrovan/treble 0", "/kestrovan/arnc 0",
                      "/kestrovan/esg 0", "/kestrovan/song-length 10", "/kestrovan/song-position 0",
                      "/kestrovan/all-sent 0"});
    EXPECT_EQ(Peer::texts(got), expected);
    // Names: 3 cars, 1 song, 3 speeds and 1 road, plus the seat and preset items.
    const size_t names = 3 + 1 + 3 + 1 + (size_t) page->seatCombo.getNumItems() + (size_t) page->presetCombo.getNumItems();
    // 21 fixed messages: a count and an index for each of the six lists, six values, song length,
    // song position and all-sent.
    EXPECT_EQ(got.size(), 21 + names);

    // The datagram of n-cars, byte for byte.
    ASSERT_FALSE(got.empty());
    // OSC 1.0 layout: the 17-character address padded with NULs to 20 bytes, the type tag ",i"
    // padded to 4, then 3 as a big-endian int32.
    const std::vector<uint8_t> ncars {'/', 'k', 'e', 's', 't', 'r', 'o', 'v', 'a', 'n', '/', 'n', '-', 'c',
                                      'a', 'r', 's', 0,   0,   0,   ',', 'i', 0,   0,   0,   0,   0,   3};
    EXPECT_EQ(got[0].bytes, ncars);
    // Name replies carry one string argument.
    EXPECT_EQ(got[1].types, "s");
}

TEST_F(InCarLink, IndexCarOutOfRangeKeepsTheCarAndStillReplies)
{
    restoreFolder();
    // Index 999 is out of range: the car stays 0, yet the seat and preset lists and all-sent are
    // still replied.
    send("/kestrovan/index-car", 999);
    EXPECT_EQ(page->getCarIndex(), 0);
    std::vector<std::string> expected = comboReply("seat", page->seatCombo);
    append(expected, comboReply("preset", page->presetCombo));
    expected.push_back("/kestrovan/all-sent 0");
    EXPECT_EQ(Peer::texts(vr.receiveThrough("/kestrovan/all-sent")), expected);

    // A valid index loads that car, then replies.
    expectCarLoad();
    send("/kestrovan/index-car", 2);
    EXPECT_EQ(page->getCarIndex(), 2);
    // Combo ids are index + 1, so index 2 selects id 3 and loads the third car file.
    EXPECT_EQ(page->carCombo.getSelectedId(), 3);
    EXPECT_EQ(juce::File(engine->projectPath).getFileName(), "C3 Bus.zorc");
    EXPECT_EQ(vr.receiveThrough("/kestrovan/all-sent").back().text(), "/kestrovan/all-sent 0");

    // index-song answers with the playback times (none loaded: 10 and 0); index-road with the speeds.
    send("/kestrovan/index-song", 5);
    // Speeds and road are unchanged here, so only the times come back.
    EXPECT_EQ(Peer::texts(vr.receiveThrough("/kestrovan/all-sent")), (std::vector<std::string> {"/kestrovan/song-length 10",
                                                                     "/kestrovan/song-position 0",
                                                                     "/kestrovan/all-sent 0"}));
    // The road reply lists the speeds again, selected index included.
    send("/kestrovan/index-road", 0);
    EXPECT_EQ(Peer::texts(vr.receiveThrough("/kestrovan/all-sent")),
              (std::vector<std::string> {"/kestrovan/n-speeds 3", "/kestrovan/name-speed Off",
                                         "/kestrovan/name-speed 0 km/h", "/kestrovan/name-speed 20 km/h",
                                         "/kestrovan/index-speed 0", "/kestrovan/all-sent 0"}));
}

TEST_F(InCarLink, ValueMessagesSetThePageAndMalformedOnesChangeNothing)
{
    restoreFolder();
    // 55.7 becomes step 55; both image and stored record take the new volume.
    send("/kestrovan/volume", 55.7f);
    EXPECT_EQ(page->getVolumeStep(), 55);
    EXPECT_FLOAT_EQ(engine->projectImage.noise.volume_dB, -22.5f);
    EXPECT_FLOAT_EQ(project().noise.volume_dB, -22.5f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An int argument, a wrong address, no argument, two arguments, NaN and infinity are each
    // ignored.
    send("/kestrovan/volume", (juce::int32) 50);
    send("/kestrovan/volumex", 50.0f);
    send("/kestrovan/volume");
    send("/kestrovan/volume", 50.0f, 50.0f);
    send("/kestrovan/volume", nan);
    send("/kestrovan/volume", std::numeric_limits<float>::infinity());
    EXPECT_EQ(page->getVolumeStep(), 55);
    EXPECT_FLOAT_EQ(project().noise.volume_dB, -22.5f);

    struct Case
    {
        const char* address;
        float value;
        int (YLMOComponent::*get)() const;
        int expected;
    };
    // Out-of-range values clamp (150 to 100, -3 to 0, bass -12.5 to -10); fractions cut toward
    // zero (treble -2.7 to -2, not -3).
    const Case cases[] = {{"/kestrovan/volume", 150.0f, &YLMOComponent::getVolumeStep, 100},
                          {"/kestrovan/volume", -3.0f, &YLMOComponent::getVolumeStep, 0},
                          {"/kestrovan/balance", 3.9f, &YLMOComponent::getBalance, 3},
                          {"/kestrovan/bass", -12.5f, &YLMOComponent::getBass, -10},
                          {"/kestrovan/treble", -2.7f, &YLMOComponent::getTreble, -2},
                          {"/kestrovan/treble", nan, &YLMOComponent::getTreble, -2},
                          {"/kestrovan/arnc", 0.5f, &YLMOComponent::getArnc, 1},
                          {"/kestrovan/arnc", 0.0f, &YLMOComponent::getArnc, 0},
                          {"/kestrovan/esg", nan, &YLMOComponent::getEsg, 1}};
    for (const Case& c : cases) {
        send(c.address, c.value);
        // Calls the getter through its member pointer on the page.
        EXPECT_EQ(((*page).*c.get)(), c.expected) << c.address << " " << c.value;
    }
    EXPECT_TRUE(page->esgToggle.getToggleState());
    EXPECT_FALSE(page->arncToggle.getToggleState());
    EXPECT_EQ(page->bassSlider.getValue(), -10.0);
    vr.receive(0);
    // A full sync reports the values set above.
    send("/kestrovan/full-sync", 1);
    const std::vector<std::string> got = Peer::texts(vr.receiveThrough("/kestrovan/all-sent"));
    EXPECT_NE(std::find(got.begin(), got.end(), "/kestrovan/esg 1"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "/kestrovan/bass -10"), got.end());
}

TEST_F(InCarLink, OrientationAppliesOnlyForYawPitchRollInThatOrder)
{
    restoreFolder();
    struct Step
    {
        const char* address;
        float value;
    };
    struct Case
    {
        std::vector<Step> steps;
        bool applied;
        float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    };
    // Other messages between the three do not break the order; a roll after yaw without pitch, or
    // a repeated pitch, drops the set.
    const Case cases[] = {
        {{{"/kestrovan/euler-yaw", 10.0f}, {"/kestrovan/volume", 50.0f}, {"/kestrovan/euler-pitch", -20.0f},
          {"/kestrovan/euler-roll", -30.0f}},
         true, 10.0f, -20.0f, -30.0f},
        {{{"/kestrovan/euler-yaw", 11.0f}, {"/kestrovan/euler-roll", 5.0f}}, false},
        {{{"/kestrovan/euler-yaw", 12.0f}, {"/kestrovan/euler-pitch", 1.0f}, {"/kestrovan/euler-pitch", 2.0f},
          {"/kestrovan/euler-roll", 3.0f}},
         false},
        {{{"/kestrovan/euler-pitch", 1.0f}, {"/kestrovan/euler-yaw", 190.0f}, {"/kestrovan/euler-pitch", -200.0f},
          {"/kestrovan/euler-roll", 45.0f}},
         true, -170.0f, 160.0f, 45.0f},
    };
    for (const Case& c : cases) {
        // A sentinel of 99 shows whether a case applied anything.
        engine->setHeadOrientation(99.0f, 99.0f, 99.0f);
        for (const Step& s : c.steps)
            send(s.address, s.value);
        if (c.applied) {
            EXPECT_FLOAT_EQ(engine->headYaw.load(), c.yaw);
            EXPECT_FLOAT_EQ(engine->headPitch.load(), c.pitch);
            EXPECT_FLOAT_EQ(engine->headRoll.load(), c.roll);
            // The page's yaw slider follows the applied value.
            EXPECT_EQ(page->yawSlider.getValue(), c.yaw);
        } else {
            EXPECT_FLOAT_EQ(engine->headYaw.load(), 99.0f) << c.steps.size();
        }
    }
}

TEST_F(InCarLink, SongPositionGoesOutEverySecondWhilePlaying)
{
    restoreFolder();
    send("/kestrovan/nope", 1);   // connects the VR sender
    // The refresh runs the timers exactly while the engine plays.
    engine->noisePlaying = true;
    // Refreshing while the engine plays starts timer 0 at 200 ms and timer 1 at 1000 ms.
    page->updateFromParameters();
    EXPECT_EQ(page->getTimerInterval(0), 200);
    EXPECT_EQ(page->getTimerInterval(1), 1000);
    // Timer 1 sends the playback position to the VR peer.
    page->timerCallback(1);
    EXPECT_EQ(Peer::texts(vr.receiveThrough("/kestrovan/song-position")), (std::vector<std::string> {"/kestrovan/song-position 0"}));
    engine->noisePlaying = false;
    // Refreshing after the engine stops stops timer 1.
    page->updateFromParameters();
    EXPECT_FALSE(page->isTimerRunning(1));
}

// ---- Parameter export transfer ---------------------------------------------------------

TEST_F(InCarLink, TransferSendsStartChunksOfAHundredReadsAndTheCount)
{
    struct Case
    {
        int lines, length;
        size_t chunks;
        std::vector<int> chunkLines;   // lines per chunk, for lines shorter than one read
    };
    // A line of 150 characters and its break takes three reads (63, 63, 25).
    const Case cases[] = {{250, 20, 3, {100, 100, 50}}, {200, 20, 3, {100, 100, 0}}, {0, 20, 1, {0}},
                          {60, 150, 2, {}}, {90, 150, 3, {}}};
    // A chunk holds up to 100 reads and one more chunk always follows the last full one: 250 lines
    // give 100, 100, 50, exactly 200 end with an empty chunk, and 60 lines of 150 characters (180
    // reads) give two.
    for (const Case& c : cases) {
        exportLines(c.lines, c.length);
        const juce::uint32 started = juce::Time::getMillisecondCounter();
        page->sendDspParameters();
        const juce::uint32 took = juce::Time::getMillisecondCounter() - started;
        const std::vector<Message> got = dsp.receiveThrough("/kestrovan/dsp_params_stop");
        // Start, the chunks, then stop.
        ASSERT_EQ(got.size(), c.chunks + 2) << c.lines;
        EXPECT_EQ(got.front().text(), "/kestrovan/dsp_params_start 1");
        // The stop carries the number of chunks sent.
        EXPECT_EQ(got.back().text(), "/kestrovan/dsp_params_stop " + std::to_string(c.chunks));
        std::string joined;
        for (size_t k = 0; k < c.chunks; ++k) {
            const Message& chunk = got[k + 1];
            EXPECT_EQ(chunk.address, "/kestrovan/dsp_params");
            EXPECT_EQ(chunk.types, "s");
            const std::string text = chunk.s();
            joined += text;
            if (!c.chunkLines.empty()) {
                EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.chunkLines[k])
                    << c.lines << " chunk " << k;
            }
        }
        // The chunks joined in order reproduce the export file exactly.
        EXPECT_EQ(joined, transferPage->exportFile.loadFileAsString().toStdString()) << c.lines;
        // About 1 ms after every chunk and 100 ms before the stop.
        EXPECT_GE(took, 100u + (juce::uint32) c.chunks);
    }
}

TEST_F(InCarLink, TransferFailuresAreReportedOnce)
{
    // The export could not be written: nothing is sent.
    exportLines(10);
    // A failed export stops the transfer after connecting the DSP sender, with one warning and no
    // datagram.
    transferPage->status = 1;
    expectWarning("Error: could not open temprorary file for sending parameters.");
    page->sendDspParameters();
    EXPECT_TRUE(page->isDspSenderAttempted());
    EXPECT_TRUE(dsp.receive().empty());

    // Sends that fail give one warning at the end of the transfer.
    transferPage->status = 0;
    // An empty address makes every send fail; a fresh page reports it once, at the end.
    engine->oscAddress2 = "";
    auto fresh = std::make_unique<TransferPage>(*engine);
    fresh->exportFile = transferPage->exportFile;
    expectWarning("Error: transmission of dsp_params was not successful.");
    fresh->sendDspParameters();

    // A port outside 1..65535 is not connected: one warning, and the transfer still takes its time.
    engine->oscAddress2 = "127.0.0.1";
    // 70000 is beyond the UDP port range, so the sender does not connect.
    engine->oscSendPort2 = 70000;
    auto unconnected = std::make_unique<TransferPage>(*engine);
    unconnected->exportFile = transferPage->exportFile;
    expectWarning("Error: could not connect to UDP port 70000 for sending.");
    const juce::uint32 started = juce::Time::getMillisecondCounter();
    unconnected->sendDspParameters();
    // The transfer waits at least its 100 ms even without a connection.
    EXPECT_GE(juce::Time::getMillisecondCounter() - started, 100u);
    // The same page warns of the failed connection only once.
    unconnected->sendDspParameters();   // no second warning
    EXPECT_TRUE(dsp.receive().empty());
}

TEST_F(InCarLink, ReceiveSideWritesChunksAfterAStartAndWarnsOnBadAcks)
{
    restoreFolder();
    const juce::File path = YLMOComponent::receiveFilePath();
    path.deleteFile();

    // A chunk before any start is dropped without creating the file, but connects the DSP sender
    // only.
    send("/kestrovan/dsp_params", juce::String("early\n"));
    EXPECT_FALSE(page->hasReceiveFile());
    EXPECT_FALSE(path.exists());
    EXPECT_TRUE(page->isDspSenderAttempted());
    EXPECT_FALSE(page->isVrSenderAttempted());

    send("/kestrovan/dsp_params_start", 1);
    send("/kestrovan/dsp_params", juce::String("first\n"));
    // A second start begins the file again, discarding "first\n".
    send("/kestrovan/dsp_params_start", 7);
    send("/kestrovan/dsp_params", juce::String("a=1\n"));
    send("/kestrovan/dsp_params_stop", 1);
    // A chunk after stop is still appended, while the float-typed one is ignored.
    send("/kestrovan/dsp_params", juce::String("b=2"));
    send("/kestrovan/dsp_params", 3.0f);
    EXPECT_TRUE(page->hasReceiveFile());
    EXPECT_EQ(path.loadFileAsString(), "a=1\nb=2");
    EXPECT_TRUE(dsp.receive().empty());   // the receive side sends nothing

    expectWarning("Error: transmission of dsp_params was not successful.");
    // Ack 0 warns of a failed transmission, -1 of an unreadable file; 1 and a float ack give no
    // warning.
    send("/kestrovan/dsp_params_ack", 0);
    expectWarning("Error: transmitted dsp_params could not be read.");
    send("/kestrovan/dsp_params_ack", -1);
    send("/kestrovan/dsp_params_ack", 1);
    send("/kestrovan/dsp_params_ack", 0.0f);
    page.reset();
    // The page is gone, so the non-owning pointer is cleared too.
    transferPage = nullptr;
    path.deleteFile();
}

TEST_F(InCarLink, ReceiveFileDoesNotFollowALink)
{
    restoreFolder();
    const juce::File path = YLMOComponent::receiveFilePath();
    ::mkdir(path.getParentDirectory().getFullPathName().toRawUTF8(), 0700);
    path.deleteFile();
    const juce::File target = folder.getChildFile("target.txt");
    ASSERT_TRUE(target.replaceWithText("keep"));
    // The receive path is made a link to a file outside the folder.
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), path.getFullPathName().toRawUTF8()), 0);
    send("/kestrovan/dsp_params_start", 1);
    send("/kestrovan/dsp_params", juce::String("x"));
    // The link is not opened: no receive file, and the target keeps its text.
    EXPECT_FALSE(page->hasReceiveFile());
    EXPECT_EQ(target.loadFileAsString(), "keep");
    ::unlink(path.getFullPathName().toRawUTF8());
}

}  // namespace
