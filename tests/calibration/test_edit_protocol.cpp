// The tuning panels' edit protocol: a live edit applies and sends the editing
// copy without telling anyone, a committed edit also marks the result views and
// tells the listeners (parametersChanged, then processingChanged, last listener
// first); offline both copies still change.
#include "engine_fixture.h"

#include <string>
#include <vector>

namespace {

using engine_test::EngineTest;
using engine_test::RecordingListener;
using engine_test::OnlineEngineTest;
using Strings = std::vector<std::string>;

bool anyViewDirty(const QLYDelegate& engine)
{
    for (bool d : engine.viewDirty)
        if (d)
            return true;
    return false;
}

// Every view whose curves depend on the tuning (all but Distortion).
bool tuningViewsDirty(const QLYDelegate& engine)
{
    for (int v = 0; v < QLYDelegate::numViews; ++v)
        if (v != QLYDelegate::viewDistortion && !engine.viewDirty[v])
            return false;
    return true;
}

// The engine online on the simulated unit with the tuning read from it.
class EditProtocol : public OnlineEngineTest
{
protected:
    void SetUp() override
    {
        OnlineEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        engine->addListener(&first);
        engine->addListener(&second);
        for (bool& d : engine->viewDirty)
            d = false;
    }

    // Device writes since the log was cleared, as "group/index/sub".
    static Strings writes()
    {
        Strings out;
        for (const auto& t : zorsim::log())
            if (t.write && t.group >= 0)
                out.push_back(std::to_string(t.group) + "/" + std::to_string(t.index) + "/" + std::to_string(t.sub));
        return out;
    }

    Strings log;
    RecordingListener first {"first", log};
    RecordingListener second {"second", log};
};

TEST_F(EditProtocol, LiveEditSendsOnlyTheChangedChannelAndTellsNobody)
{
    const int connector = project().measurement.chmap_spk[1];
    engine->projectImage.mixer.gain_trim[1] = -3.5f;
    engine->liveEdit();

    EXPECT_EQ(project().mixer.gain_trim[1], -3.5f);
    const Strings sent = writes();
    ASSERT_FALSE(sent.empty());
    for (const std::string& w : sent)   // one channel record: gain, delay, polarity, size
        EXPECT_EQ(w.substr(w.rfind('/') + 1), std::to_string(connector)) << w;
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(anyViewDirty(*engine));

    // A second live edit without a change sends nothing.
    zorsim::clear_log();
    engine->liveEdit();
    EXPECT_TRUE(writes().empty());

    // The limiter is one parameter of its own.
    const int limiter = (project().mixer.limiter + 1) % 3;
    engine->projectImage.mixer.limiter = limiter;
    engine->liveEdit();
    EXPECT_EQ(writes(), Strings {"4/2/-1"});
    EXPECT_EQ(project().mixer.limiter, limiter);
    EXPECT_TRUE(log.empty());
}

TEST_F(EditProtocol, CommitEditNotifiesParametersThenProcessingLastListenerFirst)
{
    engine->projectImage.mixer.delay_trim[0] = 1.25f;
    engine->commitEdit();

    EXPECT_EQ(project().mixer.delay_trim[0], 1.25f);
    EXPECT_FALSE(writes().empty());
    EXPECT_EQ(log, (Strings {"second:2", "first:2", "second:3", "first:3"}));
    EXPECT_TRUE(tuningViewsDirty(*engine));
}

// A listener that reads the applied mixer when it is told: the pane refreshes
// from the stored values, so they must be in place before the notification.
class MixerReader : public QLYDelegate::Listener
{
public:
    void delegateChanged(int code) override
    {
        if (code == QLYDelegate::processingChanged)
            seen.push_back(engineState().project.mixer.polarity[0]);
    }
    std::vector<int> seen;
};

TEST_F(EditProtocol, ListenersSeeTheAppliedValueOfACommittedEdit)
{
    MixerReader reader;
    engine->addListener(&reader);
    engine->projectImage.mixer.polarity[0] = 1;
    engine->commitEdit();
    EXPECT_EQ(reader.seen, std::vector<int> {1});
    engine->removeListener(&reader);
}

// Offline: no device at all.
class EditProtocolOffline : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useDefaults();
        project().measurement.nchan_spk = 2;
        engine->projectImage = project();
        engine->addListener(&listener);
    }
    Strings log;
    RecordingListener listener {"pane", log};
};

TEST_F(EditProtocolOffline, BothCopiesChangeAndOnlyTheCommitNotifies)
{
    engine->projectImage.mixer.gain_trim[0] = 4.0f;
    engine->liveEdit();
    EXPECT_EQ(project().mixer.gain_trim[0], 4.0f);
    EXPECT_EQ(engine->projectImage.mixer.gain_trim[0], 4.0f);
    EXPECT_TRUE(log.empty());

    engine->projectImage.mixer.apply_trim = 0;
    engine->commitEdit();
    EXPECT_EQ(project().mixer.apply_trim, 0);
    EXPECT_EQ(log, (Strings {"pane:2", "pane:3"}));
}

}  // namespace
