// A renderer instance with zeroed records, owned buffers per signal, and
// helpers shared by the renderer tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kv_hrtf.h"

struct Renderer {
    kv_hrtf_params p{};
    // The records are zero-filled with calloc rather than constructed, and the destructor releases
    // them with std::free after any kv_hrtf_free.
    kv_hrtf* s = static_cast<kv_hrtf*>(std::calloc(1, sizeof(kv_hrtf)));
    kv_hrtf_buffers* b = static_cast<kv_hrtf_buffers*>(std::calloc(1, sizeof(kv_hrtf_buffers)));
    // init() sets this whatever kv_hrtf_init returns, so the destructor calls kv_hrtf_free even
    // after a failed init.
    bool initialised = false;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;

    Renderer(int sources, int block, float fs = 48000.0f) {
        kv_hrtf_get_defaults(&p);
        p.sample_rate = fs;
        p.block_size = block;
        p.source_count = sources;
        // Two input buffers per source, each one block long (3 sources give 6 inputs), and four
        // output buffers.
        in.assign(size_t(2 * sources), std::vector<float>(size_t(block)));
        out.assign(4, std::vector<float>(size_t(block)));
        // The pointer tables are taken after the buffers are sized; resizing in or out later would
        // leave them dangling.
        for (auto& v : in) inPtr.push_back(v.data());
        for (auto& v : out) outPtr.push_back(v.data());
    }
    ~Renderer() {
        if (initialised) kv_hrtf_free(s, b);
        std::free(s);
        std::free(b);
    }
    int init() {
        const int rc = kv_hrtf_init(s, b, &p);
        initialised = true;
        return rc;
    }
    void clearOutputs() {
        for (auto& v : out) std::fill(v.begin(), v.end(), 0.0f);
    }
    void render() { kv_hrtf_render(s, b, inPtr.data(), outPtr.data()); }
    void process() { kv_hrtf_process(s, b, inPtr.data(), outPtr.data()); }
    const kv_hrtf_set& pending() const { return s->pending; }
};
