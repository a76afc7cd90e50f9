// Helpers shared by the depth-immersion engine tests.
#ifndef M2N_FIXTURE_H
#define M2N_FIXTURE_H

#include <memory>
#include <vector>

#include "m2n_api.h"
#include "m2n_internal.h"

struct M2nDeleter {
    void operator()(m2n* e) const { m2n_free(e); }
};
using M2nPtr = std::unique_ptr<m2n, M2nDeleter>;

// Creates an engine with the default parameters; returns null (and the code)
// on failure.
inline M2nPtr make_engine(int format, int layout, float fs = 48000.0f, int min_outputs = 0, int* rc = nullptr,
                          const m2n_params* params = nullptr) {
    m2n_config cfg;
    m2n_params p;
    m2n_get_defaults(&cfg, &p);
    cfg.input_format = format;
    cfg.output_layout = layout;
    cfg.sample_rate = fs;
    cfg.min_outputs = min_outputs;
    m2n* e = nullptr;
    const int r = m2n_create(&e, &cfg, params ? params : &p);
    if (rc) *rc = r;
    return M2nPtr(r == 0 ? e : nullptr);
}

// Channel buffers of one frame for an engine.
struct FrameBuffers {
    std::vector<std::vector<float>> in, out;
    std::vector<float*> in_ptr, out_ptr;
    FrameBuffers(int n_in, int n_out, int frame) : in(n_in, std::vector<float>(frame)), out(n_out, std::vector<float>(frame)) {
        for (auto& c : in) in_ptr.push_back(c.data());
        for (auto& c : out) out_ptr.push_back(c.data());
    }
};

#endif
