// The result views' curves computed by the engine from a measurement of known
// responses: the view setters and their dirty flags, the level reference,
// smoothing, processing flags, bass management, the equaliser curve and its
// markers, and the Overview, Detail and Decay views.
#include "measured_fixture.h"

#include <cmath>

namespace {

using engine_test::KnownPath;
using engine_test::KnownTap;
using engine_test::MeasuredEngineTest;
using engine_test::MeasuredSetup;

class EnginePlots : public MeasuredEngineTest
{
};

TEST_F(EnginePlots, TheFixtureMeasurementCarriesItsKnownDelaysGainsAndPolarities)
{
    MeasuredSetup setup;
    setup.path = [](int mic, int spk) {
        KnownPath p;
        p.delay = 100 + 7 * mic;
        if (spk == 1) {
            p.delay += 48;
            p.gain = 0.5f;
        } else if (spk == 2) {
            p.gain = -1.0f;
            p.reflections = {KnownTap {480, 0.3f}};
        }
        return p;
    };
    ASSERT_NO_FATAL_FAILURE(measure(setup));
    const qly_buffers& b = engineState().analysisBuffers;
    for (int mic = 0; mic < 2; ++mic) {
        EXPECT_EQ(b.delay_samples[mic][1], 48) << mic;
        EXPECT_NEAR(b.gain_ratio[mic][1], 0.5f, 0.02f) << mic;
        EXPECT_EQ(b.polarity_flip[mic][1], 0) << mic;
        EXPECT_EQ(b.delay_samples[mic][2], 0) << mic;
        EXPECT_EQ(b.polarity_flip[mic][2], 1) << mic;
    }
    EXPECT_EQ(engine->projectImage.measurement.nchan_spk, 3);
    EXPECT_STREQ(engine->projectImage.measurement.names_spk[2], "S3");
}

}  // namespace
