// Depth-immersion engine: format tables, channel maps, creation and release.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "m2n_fixture.h"

namespace {

TEST(M2nTables, ChannelCountsOfEveryRow) {
    // Row r of each table holds the channel counts of input format r and output layout r. For
    // example, format 1 has 4 inputs while layout 1 has 6 outputs.
    const int in_counts[14] = {2, 4, 3, 6, 8, 8, 10, 10, 12, 14, 10, 12, 14, 16};
    const int out_counts[14] = {2, 6, 3, 6, 8, 10, 12, 10, 12, 14, 10, 12, 14, 16};
    for (int r = 0; r < 14; ++r) {
        EXPECT_EQ(m2n_row_count(m2n_input_formats[r]), in_counts[r]) << "format " << r;
        EXPECT_EQ(m2n_row_count(m2n_output_layouts[r]), out_counts[r]) << "layout " << r;
    }
}

TEST(M2nTables, EveryFormatIntoEveryLayoutBuilds) {
    for (int f = 0; f < 14; ++f)
        for (int l = 0; l < 14; ++l) {
            int rc = 1;
            // All 196 pairs must build at 48000 Hz with rc 0.
            M2nPtr e = make_engine(f, l, 48000.0f, 0, &rc);
            ASSERT_EQ(rc, 0) << f << " into " << l;
            const m2n_system* sys = e->system;
            // every non-front channel reaches at least one speaker
            for (int ch = 0; ch < sys->n_channels; ++ch) {
                // Positions 0 and 2 are the left and right front channels, per the internal order
                // checked in the 5.1 test.
                if (sys->channel_position[ch] == 0 || sys->channel_position[ch] == 2) continue;
                bool routed = false;
                // Route lists end at the first entry whose source is negative.
                for (const m2n_route* r = sys->routes; r->source >= 0; ++r) routed |= r->source == ch;
                EXPECT_TRUE(routed) << f << " into " << l << " channel " << ch;
            }
            // The room network must hold an even number of lines; the stereo test shows them
            // alternating between two banks.
            EXPECT_EQ(sys->room_network.count % 2, 0);
        }
}

struct CreateCase {
    int format, layout;
    float fs;
    int min_outputs;
    int rc, n_in, n_out;
};

TEST(M2nCreate, CountsAndFailureCodes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row gives format, layout, rate, min_outputs, the expected code and the expected counts.
    // A bad format, layout or min_outputs returns -1, and so does 32000. NaN, zero, negative and
    // 96000 rates return -3. Layout 9 gives 14 outputs, raised to 16 by min_outputs 16.
    const CreateCase cases[] = {
        {0, 9, 48000, 0, 0, 2, 14},  {0, 0, 48000, 0, 0, 2, 2},   {0, 0, 44100, 0, 0, 2, 2},
        {0, 0, 96000, 0, -3, 0, 0},  {0, 0, 32000, 0, -1, 0, 0},  {0, 9, 48000, 16, 0, 2, 16},
        {0, 9, 48000, 1, -1, 0, 0},  {14, 0, 48000, 0, -1, 0, 0}, {-1, 0, 48000, 0, -1, 0, 0},
        {0, 14, 48000, 0, -1, 0, 0}, {0, -1, 48000, 0, -1, 0, 0}, {0, 9, 48000, 33, -1, 0, 0},
        {0, 0, nan, 0, -3, 0, 0},    {0, 0, 0, 0, -3, 0, 0},      {0, 0, -48000, 0, -3, 0, 0},
        {13, 13, 48000, 0, 0, 16, 16},
    };
    for (const CreateCase& c : cases) {
        m2n_config cfg;
        m2n_params p;
        m2n_get_defaults(&cfg, &p);
        cfg.input_format = c.format;
        cfg.output_layout = c.layout;
        cfg.sample_rate = c.fs;
        cfg.min_outputs = c.min_outputs;
        // The handle is preset to a marker address, so a failed create can be shown to leave it
        // unwritten.
        m2n* e = reinterpret_cast<m2n*>(0x1);
        const int rc = m2n_create(&e, &cfg, &p);
        EXPECT_EQ(rc, c.rc) << c.format << "/" << c.layout << " at " << c.fs << " min " << c.min_outputs;
        // On success the config receives the channel counts and the fixed frame size of 512.
        if (rc == 0) {
            EXPECT_EQ(cfg.n_inputs, c.n_in);
            EXPECT_EQ(cfg.n_outputs, c.n_out);
            EXPECT_EQ(cfg.frame_size, 512);
            EXPECT_EQ(m2n_get_n_outputs(e), c.n_out);
            EXPECT_EQ(m2n_get_frame_size(e), 512);
            m2n_free(e);
        } else {
            EXPECT_EQ(e, reinterpret_cast<m2n*>(0x1)) << "handle written on failure";
        }
    }
}

TEST(M2nCreate, DefaultsAreFormatZeroIntoLayoutNine) {
    m2n_config cfg;
    m2n_params p;
    m2n_get_defaults(&cfg, &p);
    EXPECT_EQ(cfg.input_format, 0);
    EXPECT_EQ(cfg.output_layout, 9);
    EXPECT_EQ(cfg.min_outputs, 0);
    EXPECT_EQ(cfg.sample_rate, 48000.0f);
    // A null config is accepted when only the parameters are wanted.
    m2n_get_defaults(nullptr, &p);  // parameters alone
    EXPECT_EQ(p.on, 1);
}

// Returns the first route from a channel at position to a speaker at speaker_position, or null if
// there is none.
const m2n_route* find_route(const m2n_system* sys, int position, int speaker_position) {
    for (const m2n_route* r = sys->routes; r->source >= 0; ++r)
        if (sys->channel_position[r->source] == position && sys->speaker_position[r->speaker] == speaker_position)
            return r;
    return nullptr;
}

// Counts every route leaving a channel at the given position.
int routes_of(const m2n_system* sys, int position) {
    int n = 0;
    for (const m2n_route* r = sys->routes; r->source >= 0; ++r) n += sys->channel_position[r->source] == position;
    return n;
}

TEST(M2nMaps, FivePointOneIntoStereoDownmixesAtMinusThreeDb) {
    M2nPtr e = make_engine(3, 0);
    ASSERT_TRUE(e);
    const m2n_system* sys = e->system;
    // -3 dB as a linear gain, about 0.7079.
    const float g = std::pow(10.0f, -3.0f / 20.0f);
    // internal order: left, right, centre, then LFE and surrounds in input order
    const int order[6] = {0, 2, 1, 3, 6, 7};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sys->channel_position[i], order[i]);
    struct Want {
        int from, to;
    } wants[] = {{1, 0}, {1, 2}, {3, 0}, {3, 2}, {6, 0}, {7, 2}};
    for (const Want& w : wants) {
        const m2n_route* r = find_route(sys, w.from, w.to);
        ASSERT_NE(r, nullptr) << w.from << " -> " << w.to;
        EXPECT_NEAR(r->gain, g, 1e-6f);
        EXPECT_EQ(r->kind, -1);
    }
    EXPECT_EQ(routes_of(sys, 6), 1);
    EXPECT_EQ(routes_of(sys, 7), 1);
}

TEST(M2nMaps, SurroundsSpreadToTheRearPairWhenTheInputHasNone) {
    M2nPtr e = make_engine(3, 4);
    ASSERT_TRUE(e);
    const m2n_system* sys = e->system;
    struct Want {
        int from, to, kind;
    } wants[] = {{6, 6, -3}, {6, 8, -4}, {7, 7, -3}, {7, 9, -4}};
    for (const Want& w : wants) {
        const m2n_route* r = find_route(sys, w.from, w.to);
        ASSERT_NE(r, nullptr) << w.from << " -> " << w.to;
        EXPECT_FLOAT_EQ(r->gain, 0.71f);
        EXPECT_EQ(r->kind, w.kind);
    }
    // with its own rear pair the input keeps its surrounds where they are
    M2nPtr f = make_engine(4, 4);
    const m2n_route* r = find_route(f->system, 6, 6);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, -1);
    EXPECT_FLOAT_EQ(r->gain, 1.0f);
}

TEST(M2nMaps, HeightsIntoFivePointOne) {
    M2nPtr e = make_engine(9, 3);
    ASSERT_TRUE(e);
    const m2n_system* sys = e->system;
    const float g = std::pow(10.0f, -3.0f / 20.0f);
    struct Want {
        int from, to;
        float gain;
    } wants[] = {{15, 0, g}, {16, 2, g}, {17, 0, g}, {17, 6, g}, {19, 6, g}, {8, 6, 1.0f}};
    for (const Want& w : wants) {
        const m2n_route* r = find_route(sys, w.from, w.to);
        ASSERT_NE(r, nullptr) << w.from << " -> " << w.to;
        EXPECT_NEAR(r->gain, w.gain, 1e-6f);
    }
    EXPECT_EQ(routes_of(sys, 15), 1);
    EXPECT_EQ(routes_of(sys, 17), 2);
    EXPECT_EQ(routes_of(sys, 19), 1);
}

TEST(M2nMaps, RolesFallBackToTheFrontPairInStereo) {
    M2nPtr e = make_engine(0, 0);
    const m2n_system* sys = e->system;
    // Stereo has no speaker for roles 2 to 4, so they are -1. Roles 5 to 8 alternate between the
    // two front speakers.
    const int want[9] = {0, 1, -1, -1, -1, 0, 1, 0, 1};
    for (int r = 0; r < 9; ++r) EXPECT_EQ(sys->role_speaker[r], want[r]) << "role " << r;
    EXPECT_EQ(sys->upmix.n_out, 2);
    M2nPtr f = make_engine(13, 9);
    const int want9[9] = {0, 1, 2, 4, 5, 8, 9, 10, 11};  // speakers of 0 2 1 6 7 15 16 17 18
    for (int r = 0; r < 9; ++r) EXPECT_EQ(f->system->role_speaker[r], want9[r]) << "role " << r;
}

TEST(M2nMaps, RoomListsRepeatSmallLayouts) {
    M2nPtr e = make_engine(0, 0);
    const m2n_system* sys = e->system;
    ASSERT_EQ(sys->n_rooms, 6);
    // The six rooms alternate left and right, three times over.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sys->speaker_position[sys->room_speaker[i]], i % 2 == 0 ? 0 : 2);
    M2nPtr f = make_engine(0, 1);
    ASSERT_EQ(f->system->n_rooms, 8);
    // The four speakers of layout 1 repeat twice to fill eight rooms.
    const int order[4] = {0, 2, 6, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f->system->speaker_position[f->system->room_speaker[i]], order[i % 4]);
    // 14 outputs without centre and LFE: 12 rooms; surrounds marked when the input has them
    M2nPtr g = make_engine(3, 9);
    EXPECT_EQ(g->system->n_rooms, 12);
    for (int i = 0; i < g->system->n_rooms; ++i) {
        const int pos = g->system->speaker_position[g->system->room_speaker[i]];
        if (pos == 6 || pos == 7) {
            // Surround speakers carry class 4 plus bit 0x40 because format 3 has surrounds; rear
            // speakers carry class 4 alone.
            EXPECT_EQ(g->system->room_class[i], 4 | 0x40);
        }
        if (pos == 8 || pos == 9) {
            EXPECT_EQ(g->system->room_class[i], 4);
        }
    }
}

TEST(M2nMaps, StereoRoomLinesAtDefaultSize) {
    M2nPtr e = make_engine(0, 0);
    const m2n_room_network& net = e->system->room_network;
    ASSERT_EQ(net.count, 6);
    const int main_want[6] = {315, 377, 673, 502, 882, 1126};
    const int second_want[6] = {270, 212, 261, 333, 459, 360};
    for (int i = 0; i < 6; ++i) {
        const m2n_delay_line& l = net.bank[i % 2][i / 2];
        EXPECT_EQ(l.main_delay, main_want[i]) << "entry " << i;
        EXPECT_EQ(l.second_delay, second_want[i]) << "entry " << i;
        EXPECT_EQ(net.targets[i], i % 2);
    }
}

TEST(M2nMaps, UpmixBandTable) {
    M2nPtr e = make_engine(0, 0);
    const m2n_upmix& up = e->system->upmix;
    // A 1024-point FFT gives 512 bins, which is where the last band ends.
    EXPECT_EQ(up.fft.size, 1024);
    ASSERT_EQ(up.n_bands, 68);
    EXPECT_EQ(up.band_end[0], 1);
    EXPECT_EQ(up.band_end[1], 2);
    EXPECT_EQ(up.band_end[up.n_bands - 1], 512);
    // Band ends rise strictly, band widths never shrink after the first two bands, and each slope
    // lies in (0, 1].
    for (int j = 1; j < up.n_bands; ++j) {
        EXPECT_GT(up.band_end[j], up.band_end[j - 1]);
        EXPECT_GE(up.band_end[j] - up.band_end[j - 1], j >= 2 ? up.band_end[j - 1] - up.band_end[j - 2] : 1);
        EXPECT_GT(up.band_slope[j], 0.0f);
        EXPECT_LE(up.band_slope[j], 1.0f);
    }
}

}  // namespace
