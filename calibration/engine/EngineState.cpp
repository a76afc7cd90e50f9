// The calibration engine's module state.
#include "EngineState.h"
#include "PlaybackState.h"

#include <cstdlib>
#include <new>

namespace {

EngineState g_state;

// Both pointers are nulled after freeing, so a second call on the same context frees nothing
// twice.
void freeContextBuffers(playrec_context& ctx)
{
    std::free(ctx.play_buffer);
    std::free(ctx.rec_buffer);
    ctx.play_buffer = nullptr;
    ctx.rec_buffer = nullptr;
}

}  // namespace

EngineState& engineState()
{
    return g_state;
}

void resetEngineState()
{
    EngineState& s = g_state;
    if (s.device != nullptr)
        zor_close(s.device);
    qly_free(&s.analysis, &s.analysisBuffers);
    freeContextBuffers(s.measurementContext);
    freeContextBuffers(s.demoContext);
    resetPlaybackState();
    // Destroying and rebuilding in place returns every field, vectors and atomics included, to its
    // default initialiser, while references from engineState() stay valid.
    s.~EngineState();
    new (&s) EngineState();
}
