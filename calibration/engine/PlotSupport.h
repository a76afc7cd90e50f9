// What the result views' computations share: their curve buffers, the level
// reference, the smoothing table, the processing flags and the bass-management
// preparation. Internal to the engine's plot files.
#pragma once

#include "QLYDelegate.h"

#include <bitset>
#include <cstdint>
#include <cstdio>

namespace plots {

constexpr int kNameSize = 64;

inline bool inMask(uint64_t mask, int i)
{
    return i >= 0 && i < 64 && ((mask >> i) & 1u) != 0;
}

inline int bitCount(uint64_t mask)
{
    return static_cast<int>(std::bitset<64>(mask).count());
}

inline uint64_t lowBits(int n)
{
    return n <= 0 ? 0 : (n >= 64 ? ~uint64_t {0} : (uint64_t {1} << n) - 1);
}

// One set of curve buffers of a view.
template <int Points, int Curves = QLYDelegate::maxViewCurves>
struct CurveBank
{
    static constexpr int curves = Curves;
    float y[Curves][Points];
    char names[Curves][kNameSize];
    float x[QLYDelegate::viewCurvePoints];
    float x2[QLYDelegate::viewCurvePoints];
};

// The bands of the current table as x values in kHz.
void setXArrays(float* x, float* x2);

// Whether loudspeaker i is a member of a copy group; whether it stands for
// itself in the bass routing (no member, or the loudspeaker naming its group).
bool isCopyMember(const qly_measurement_settings& m, int i);
bool standsForItself(const qly_measurement_settings& m, int i);

// Builds both band tables; false after a failure (printed).
bool bandTable(float fraction, float density, float fMin, float fMax);

// The curves of one computation being built in a bank; handed to the view
// only when the computation succeeds.
template <int Points, int Curves = QLYDelegate::maxViewCurves>
class CurveWork
{
public:
    explicit CurveWork(CurveBank<Points, Curves>& b) : bank(b) {}

    // A new curve (empty name), or -1 when the bank is full.
    int add(int kind, int points)
    {
        jassert(n < Curves);
        if (n >= Curves)
            return -1;
        kinds[n] = kind;
        this->points[n] = points;
        bank.names[n][0] = '\0';
        return n++;
    }

    template <typename... Args>
    void name(int i, const char* format, Args... args)
    {
        std::snprintf(bank.names[i], kNameSize, format, args...);
    }

    void setName(int i, const char* text) { std::snprintf(bank.names[i], kNameSize, "%s", text); }

    float* y(int i) { return bank.y[i]; }

    // Every curve's points to dB, from index `from` on.
    void toDb(int from = 0)
    {
        for (int i = from; i < n; ++i)
            QLYDelegate::powerToDb(bank.y[i], bank.y[i], points[i]);
    }

    void handTo(QLYDelegate::ViewCurves& out) const
    {
        out = QLYDelegate::ViewCurves {};
        out.n = n;
        for (int i = 0; i < n; ++i) {
            out.y[i] = bank.y[i];
            out.points[i] = points[i];
            out.kinds[i] = kinds[i];
            out.names[i] = bank.names[i];
        }
    }

    CurveBank<Points, Curves>& bank;
    int n = 0;
    int points[QLYDelegate::maxViewCurves] {};
    int kinds[QLYDelegate::maxViewCurves] {};
};

// Two banks per view: a computation fills the one the view does not show.
template <int Points, int Curves = QLYDelegate::maxViewCurves>
struct ViewStore
{
    CurveBank<Points, Curves> banks[2];
    int shown = 0;

    CurveBank<Points, Curves>& spare() { return banks[1 - shown]; }
    void flip() { shown = 1 - shown; }
};

// Level top and plot gain of a view whose level axis tops at maxDb.
struct LevelReference
{
    float top = 0.0f;
    float gain = 0.0f;
};

LevelReference levelReference(const qly_project& p, float maxDb);

// The smoothing table's (fraction, density) of a `smoothing` value.
void smoothingPair(int smoothing, float& fraction, float& density);

// The processing flags of the working mixer without bass management.
int processingFlags(const qly_mixer& m);

// Bass management of a view: true when active (apply_bm and an included loudspeaker that is not a subwoofer).
bool bassManagementActive(const qly_project& p, uint64_t spkInclude);

// The bass signals for the views that route the bass (Overview, Time Domain,
// Clarity). consultIgnoreSub: the Overview's rule (ignore_sub sends the bass to
// the large loudspeakers). Writes the loudspeaker that takes the subwoofer
// signal (or -1) into bassSpk; false after a failure (printed).
bool prepareBass(const qly_project& p, int flags, uint64_t micMask, float windowMs, float startMs,
                 bool consultIgnoreSub, int& bassSpk);

// The microphone mask of a view's `mic` field: all of mic_include when it equals
// the position count, else the one position.
uint64_t viewMicMask(const qly_project& p, int mic);

// True when the library holds responses the views can show.
bool haveResults();

// The library call's failure printed as the views report it; false on failure.
bool check(qly_status status, const char* message);
bool checkErr(qly_status status, const char* message);   // the message holds "(err = %d)"

}  // namespace plots
