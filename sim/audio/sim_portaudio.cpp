// The PortAudio entry points of the simulated sound card. Only callback
// streams of 32-bit float interleaved samples are offered.
#include "sim_audio_internal.h"

#include <algorithm>
#include <cmath>

// Declares each entry point with C linkage, so the symbols keep PortAudio's unmangled names, and
// with default visibility, so the shared library exports them even when it is built with hidden
// symbols.
#define ZOR_SIM_EXPORT extern "C" __attribute__((visibility("default")))

using zorsim::audio::Device;
using zorsim::audio::detail::ApiLock;
using zorsim::audio::detail::Sim;
using zorsim::audio::detail::Snapshot;
using zorsim::audio::detail::Stream;

namespace {

// Builds the PortAudio info tables from a private copy of the list and parks the Snapshot in
// sim.snapshots for good. It is called from Pa_Initialize with the simulator's lock held.
Snapshot *take_snapshot(const zorsim::audio::DeviceList &list)
{
    auto snap = std::make_unique<Snapshot>();
    // The copy comes first: every name pointer below points into this copy rather than into the
    // caller's list, which set_devices or a device removal may change later.
    snap->list = list;
    for (const Device &d : snap->list.devices) {
        PaDeviceInfo info{};
        info.structVersion = 2;
        info.name = d.name.c_str();
        info.hostApi = d.host_api;
        info.maxInputChannels = d.max_inputs;
        info.maxOutputChannels = d.max_outputs;
        info.defaultLowInputLatency = d.low_input_latency;
        info.defaultLowOutputLatency = d.low_output_latency;
        info.defaultHighInputLatency = d.high_input_latency;
        info.defaultHighOutputLatency = d.high_output_latency;
        info.defaultSampleRate = d.default_sample_rate;
        snap->infos.push_back(info);
    }
    const auto &devs = snap->list.devices;
    // For each host API, deviceCount counts the devices whose host_api is its index. The first
    // device able to record and the first able to play become the defaults, unless the list's own
    // default belongs to this API. With the default list, API 1 holds only device 5 (output only),
    // so its default input stays paNoDevice and its default output is 5. A device whose host_api
    // is out of range is counted by no API.
    for (size_t a = 0; a < snap->list.host_apis.size(); ++a) {
        PaHostApiInfo api{};
        api.structVersion = 1;
        api.type = snap->list.host_apis[a].type;
        api.name = snap->list.host_apis[a].name.c_str();
        api.defaultInputDevice = paNoDevice;
        api.defaultOutputDevice = paNoDevice;
        for (size_t i = 0; i < devs.size(); ++i) {
            if (devs[i].host_api != int(a))
                continue;
            ++api.deviceCount;
            if (api.defaultInputDevice == paNoDevice && devs[i].max_inputs > 0)
                api.defaultInputDevice = int(i);
            if (api.defaultOutputDevice == paNoDevice && devs[i].max_outputs > 0)
                api.defaultOutputDevice = int(i);
        }
        // The list's defaults win over the first-capable choice, but only inside the API they
        // belong to. A default of -1 or out of range leaves the first-capable choice.
        int din = snap->list.default_input, dout = snap->list.default_output;
        if (din >= 0 && size_t(din) < devs.size() && devs[size_t(din)].host_api == int(a))
            api.defaultInputDevice = din;
        if (dout >= 0 && size_t(dout) < devs.size() && devs[size_t(dout)].host_api == int(a))
            api.defaultOutputDevice = dout;
        snap->apis.push_back(api);
    }
    // The unique_ptr keeps the Snapshot at a fixed address even when the vector grows, so the
    // returned pointer and the infos' name pointers stay valid.
    Sim &sim = Sim::get();
    sim.snapshots.push_back(std::move(snap));
    return sim.snapshots.back().get();
}

// Checks one direction of a stream; returns paNoError or the reason.
PaError check_params(const Snapshot &snap, const PaStreamParameters *p, bool input, double rate)
{
    if (p->device == paUseHostApiSpecificDeviceSpecification || p->device < 0 ||
        size_t(p->device) >= snap.list.devices.size())
        return paInvalidDevice;
    const Device &d = snap.list.devices[size_t(p->device)];
    int max = input ? d.max_inputs : d.max_outputs;
    // A device with no channels in this direction has max 0, so it rejects any request for that
    // direction.
    if (p->channelCount < 1 || p->channelCount > max)
        return paInvalidChannelCount;
    // Only an exact match passes: paFloat32 with paNonInterleaved or any other flag added is
    // rejected.
    if (p->sampleFormat != paFloat32)
        return paSampleFormatNotSupported;
    if (p->hostApiSpecificStreamInfo)
        return paIncompatibleHostApiSpecificStreamInfo;
    if (!std::isfinite(rate) || rate <= 0)
        return paInvalidSampleRate;
    // An empty rate list accepts any positive finite rate. Otherwise the match is exact: 48000
    // passes, 47999.9 fails.
    if (!d.sample_rates.empty() &&
        std::none_of(d.sample_rates.begin(), d.sample_rates.end(), [rate](double r) { return r == rate; }))
        return paInvalidSampleRate;
    return paNoError;
}

// At least one direction is required. Input is checked first, so its error wins when both are bad,
// and both directions are held to the same rate.
PaError check_stream(const Snapshot &snap, const PaStreamParameters *in, const PaStreamParameters *out,
                     double rate)
{
    if (!in && !out)
        return paInvalidDevice;
    if (in) {
        if (PaError e = check_params(snap, in, true, rate))
            return e;
    }
    if (out) {
        if (PaError e = check_params(snap, out, false, rate))
            return e;
    }
    // This indexes devices directly, which is in range only because both check_params calls above
    // have passed.
    if (in && out &&
        snap.list.devices[size_t(in->device)].host_api != snap.list.devices[size_t(out->device)].host_api)
        return paBadIODeviceCombination;
    return paNoError;
}

// The cast checks nothing. The entry points in this file that read the stream first confirm it
// with valid_locked.
Stream *as_stream(PaStream *s) { return static_cast<Stream *>(s); }

} // namespace

ZOR_SIM_EXPORT int Pa_GetVersion(void) { return paMakeVersionNumber(19, 6, 0); }

ZOR_SIM_EXPORT const char *Pa_GetVersionText(void) { return "PortAudio V19.6.0-devel (simulated)"; }

ZOR_SIM_EXPORT const PaVersionInfo *Pa_GetVersionInfo()
{
    static const PaVersionInfo info{19, 6, 0, "simulated", "PortAudio V19.6.0-devel (simulated)"};
    return &info;
}

ZOR_SIM_EXPORT const char *Pa_GetErrorText(PaError code)
{
    switch (code) {
    case paNoError: return "Success";
    case paNotInitialized: return "PortAudio not initialized";
    case paUnanticipatedHostError: return "Unanticipated host error";
    case paInvalidChannelCount: return "Invalid number of channels";
    case paInvalidSampleRate: return "Invalid sample rate";
    case paInvalidDevice: return "Invalid device";
    case paInvalidFlag: return "Invalid flag";
    case paSampleFormatNotSupported: return "Sample format not supported";
    case paBadIODeviceCombination: return "Illegal combination of I/O devices";
    case paInsufficientMemory: return "Insufficient memory";
    case paBufferTooBig: return "Buffer too big";
    case paBufferTooSmall: return "Buffer too small";
    case paNullCallback: return "No callback routine specified";
    case paBadStreamPtr: return "Invalid stream pointer";
    case paTimedOut: return "Wait timed out";
    case paInternalError: return "Internal PortAudio error";
    case paDeviceUnavailable: return "Device unavailable";
    case paIncompatibleHostApiSpecificStreamInfo: return "Incompatible host API specific stream info";
    case paStreamIsStopped: return "Stream is stopped";
    case paStreamIsNotStopped: return "Stream is not stopped";
    case paInputOverflowed: return "Input overflowed";
    case paOutputUnderflowed: return "Output underflowed";
    case paHostApiNotFound: return "Host API not found";
    case paInvalidHostApi: return "Invalid host API";
    case paCanNotReadFromACallbackStream: return "Can't read from a callback stream";
    case paCanNotWriteToACallbackStream: return "Can't write to a callback stream";
    case paCanNotReadFromAnOutputOnlyStream: return "Can't read from an output only stream";
    case paCanNotWriteToAnInputOnlyStream: return "Can't write to an input only stream";
    case paIncompatibleStreamHostApi: return "Incompatible stream host API";
    case paBadBufferPtr: return "Bad buffer pointer";
    default: return "Invalid error code";
    }
}

// The pending injected failure is consumed and returned before the count grows, so a failed call
// needs no Pa_Terminate. Only the outermost call, made while the count is 0, applies pending
// removals and takes a new snapshot. Nested calls just raise the count.
ZOR_SIM_EXPORT PaError Pa_Initialize(void)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    if (sim.fail_init != paNoError) {
        PaError e = sim.fail_init;
        sim.fail_init = paNoError;
        return e;
    }
    if (sim.init_count == 0) {
        auto &devs = sim.config.devices;
        for (const std::string &name : sim.remove_at_restart) {
            for (size_t i = 0; i < devs.size(); ++i) {
                if (devs[i].name != name)
                    continue;
                int gone = int(i);
                // The removal edits sim.config itself, so the device stays gone on later restarts
                // too.
                devs.erase(devs.begin() + long(i));
                // The defaults are shifted to follow the erase. Removing device 2 turns a default
                // of 4 into 3, and removing the default device itself gives -1.
                for (int *def : {&sim.config.default_input, &sim.config.default_output}) {
                    if (*def == gone)
                        *def = -1;
                    else if (*def > gone)
                        --*def;
                }
                // Only the first device with that name goes per listed name. In the default list,
                // removing "Sim Interface" once drops device 3 and keeps device 4, which becomes
                // device 3.
                break;
            }
        }
        sim.remove_at_restart.clear();
        sim.snap = take_snapshot(sim.config);
    }
    ++sim.init_count;
    return paNoError;
}

// Only the call that brings the count from 1 to 0 closes the streams. Earlier calls just decrement
// the count.
ZOR_SIM_EXPORT PaError Pa_Terminate(void)
{
    Sim &sim = Sim::get();
    {
        ApiLock lk(sim);
        if (sim.init_count == 0)
            return paNotInitialized;
        if (sim.init_count > 1) {
            --sim.init_count;
            return paNoError;
        }
    }
    // close_all runs while this function holds no lock. The lock is taken again afterwards to
    // clear the state.
    sim.close_all();
    ApiLock lk(sim);
    sim.init_count = 0;
    // Only the current pointer is cleared: the Snapshot stays in sim.snapshots, so info pointers
    // handed out earlier can still be read.
    sim.snap = nullptr;
    return paNoError;
}

ZOR_SIM_EXPORT PaHostApiIndex Pa_GetHostApiCount(void)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    return sim.snap ? PaHostApiIndex(sim.snap->apis.size()) : paNotInitialized;
}

ZOR_SIM_EXPORT PaHostApiIndex Pa_GetDefaultHostApi(void)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    if (!sim.snap)
        return paNotInitialized;
    // Index 0 is the default host API whenever at least one exists.
    return sim.snap->apis.empty() ? paHostApiNotFound : 0;
}

ZOR_SIM_EXPORT const PaHostApiInfo *Pa_GetHostApiInfo(PaHostApiIndex api)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    if (!sim.snap || api < 0 || size_t(api) >= sim.snap->apis.size())
        return nullptr;
    return &sim.snap->apis[size_t(api)];
}

ZOR_SIM_EXPORT PaHostApiIndex Pa_HostApiTypeIdToHostApiIndex(PaHostApiTypeId type)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    if (!sim.snap)
        return paNotInitialized;
    for (size_t i = 0; i < sim.snap->apis.size(); ++i)
        if (sim.snap->apis[i].type == type)
            return PaHostApiIndex(i);
    return paHostApiNotFound;
}

// Walks the devices in list order and returns the index-th one (from 0) on this API. Because of
// &&, k grows only on matching devices. In the default list, API 1 with index 0 gives 5, and API 0
// with index 2 gives 2. A negative or too-large index gives paInvalidDevice.
ZOR_SIM_EXPORT PaDeviceIndex Pa_HostApiDeviceIndexToDeviceIndex(PaHostApiIndex api, int index)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    if (!sim.snap)
        return paNotInitialized;
    if (api < 0 || size_t(api) >= sim.snap->apis.size())
        return paInvalidHostApi;
    int k = 0;
    const auto &devs = sim.snap->list.devices;
    for (size_t i = 0; i < devs.size(); ++i)
        if (devs[i].host_api == api && k++ == index)
            return PaDeviceIndex(i);
    return paInvalidDevice;
}

ZOR_SIM_EXPORT const PaHostErrorInfo *Pa_GetLastHostErrorInfo(void)
{
    // A fixed record: this simulation never stores a host error.
    static const PaHostErrorInfo info{paInDevelopment, 0, ""};
    return &info;
}

ZOR_SIM_EXPORT PaDeviceIndex Pa_GetDeviceCount(void)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    return sim.snap ? PaDeviceIndex(sim.snap->list.devices.size()) : paNotInitialized;
}

// Before initialization this returns paNoDevice rather than paNotInitialized. Afterwards it
// returns the list's default only if that device can record, with no fallback to another device.
ZOR_SIM_EXPORT PaDeviceIndex Pa_GetDefaultInputDevice(void)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    if (!sim.snap)
        return paNoDevice;
    int d = sim.snap->list.default_input;
    const auto &devs = sim.snap->list.devices;
    return d >= 0 && size_t(d) < devs.size() && devs[size_t(d)].max_inputs > 0 ? d : paNoDevice;
}

ZOR_SIM_EXPORT PaDeviceIndex Pa_GetDefaultOutputDevice(void)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    if (!sim.snap)
        return paNoDevice;
    int d = sim.snap->list.default_output;
    const auto &devs = sim.snap->list.devices;
    return d >= 0 && size_t(d) < devs.size() && devs[size_t(d)].max_outputs > 0 ? d : paNoDevice;
}

ZOR_SIM_EXPORT const PaDeviceInfo *Pa_GetDeviceInfo(PaDeviceIndex device)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    if (!sim.snap || device < 0 || size_t(device) >= sim.snap->infos.size())
        return nullptr;
    return &sim.snap->infos[size_t(device)];
}

ZOR_SIM_EXPORT PaError Pa_IsFormatSupported(const PaStreamParameters *in, const PaStreamParameters *out,
                                            double rate)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    if (!sim.snap)
        return paNotInitialized;
    // Applies the same device, channel, format and rate checks as Pa_OpenStream, but not its flag,
    // block-size or callback checks.
    return check_stream(*sim.snap, in, out, rate);
}

// The checks run in a set order. An injected open failure is consumed only once the call gets past
// the initialization and stream-pointer checks, so a call with a null stream pointer leaves it
// pending.
ZOR_SIM_EXPORT PaError Pa_OpenStream(PaStream **stream, const PaStreamParameters *in,
                                     const PaStreamParameters *out, double rate, unsigned long fpb,
                                     PaStreamFlags flags, PaStreamCallback *callback, void *user)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    if (!sim.snap)
        return paNotInitialized;
    if (!stream)
        return paBadStreamPtr;
    if (sim.fail_open != paNoError) {
        PaError e = sim.fail_open;
        sim.fail_open = paNoError;
        return e;
    }
    if (PaError e = check_stream(*sim.snap, in, out, rate))
        return e;
    if (flags & paPlatformSpecificFlags)
        return paInvalidFlag;
    // A framesPerBuffer of 0 means unspecified and passes this check. The limit is 65536 frames.
    if (fpb > (unsigned long)zorsim::audio::detail::kMaxBlockFrames)
        return paBufferTooBig;
    if (!callback)
        return paNullCallback; // only callback streams are simulated

    auto s = std::make_unique<Stream>();
    s->id = sim.next_id++;
    const auto &devs = sim.snap->list.devices;
    if (in) {
        s->in_dev = in->device;
        s->in_ch = in->channelCount;
    }
    if (out) {
        s->out_dev = out->device;
        s->out_ch = out->channelCount;
    }
    // A stream runs on the clock of its output device, else of its input device.
    const Device &clock = devs[size_t(out ? out->device : in->device)];
    s->fs = rate;
    // A drift of +40 ppm gives a ratio of 1.00004, so at a nominal 48000 Hz rate() is 48001.92
    // frames per second.
    s->ratio = 1 + clock.drift_ppm * 1e-6;
    s->start_offset_s = clock.start_offset_s;
    s->host_type = sim.snap->apis.size() > size_t(clock.host_api) && clock.host_api >= 0
                       ? sim.snap->apis[size_t(clock.host_api)].type
                       : paInDevelopment;
    s->fpb = fpb;
    s->cb = callback;
    s->user = user;
    // The block settings are copied at open time, so a later set_blocks does not change streams
    // that are already open.
    s->blocks = sim.blocks;
    // With framesPerBuffer 0 and the default Blocks, the largest block is 256 frames, or 1024 if
    // variable is set.
    s->max_block = fpb > 0 ? int(fpb) : (s->blocks.variable ? s->blocks.max_frames : s->blocks.unspecified_frames);
    // With a 256-frame block and the default extra latency of 264 frames, lout is 520 frames. At
    // 48000 Hz that reports an output latency of about 10.8 ms, while the input latency is one
    // block, about 5.3 ms.
    s->lout = out ? s->max_block + sim.extra_latency : 0;
    s->info.structVersion = 1;
    s->info.inputLatency = in ? double(s->max_block) / rate : 0;
    s->info.outputLatency = out ? double(s->lout) / rate : 0;
    s->info.sampleRate = rate;
    s->in_buf.assign(size_t(s->max_block * s->in_ch), 0.0f);
    s->in_copy = s->in_buf;
    s->out_buf.assign(size_t(s->max_block * s->out_ch), 0.0f);
    // Only output streams get the history buffers: 1,048,576 frames each, with every tag starting
    // at -1.
    if (out) {
        s->ring.assign(size_t(zorsim::audio::detail::kRingFrames), 0.0f);
        s->tag.assign(size_t(zorsim::audio::detail::kRingFrames), (signed char)-1);
    }
    // Rounds read the stream list; change it only between them.
    lk.wait_idle();
    sim.streams.push_back(s.get());
    *stream = s.release();
    return paNoError;
}

// A direction asking for zero channels is passed as null. If a direction wants channels but has no
// default device, its index is paNoDevice and the open fails with paInvalidDevice. Each helper
// call takes the lock on its own.
ZOR_SIM_EXPORT PaError Pa_OpenDefaultStream(PaStream **stream, int inputs, int outputs, PaSampleFormat format,
                                            double rate, unsigned long fpb, PaStreamCallback *callback,
                                            void *user)
{
    PaStreamParameters in{}, out{};
    in.device = Pa_GetDefaultInputDevice();
    in.channelCount = inputs;
    in.sampleFormat = format;
    out.device = Pa_GetDefaultOutputDevice();
    out.channelCount = outputs;
    out.sampleFormat = format;
    const PaDeviceInfo *di = Pa_GetDeviceInfo(in.device);
    const PaDeviceInfo *dout = Pa_GetDeviceInfo(out.device);
    in.suggestedLatency = di ? di->defaultLowInputLatency : 0;
    // Pa_GetDeviceInfo returns null for paNoDevice, so such a direction gets a suggested latency
    // of 0. Pa_OpenStream does not read it either way.
    out.suggestedLatency = dout ? dout->defaultLowOutputLatency : 0;
    return Pa_OpenStream(stream, inputs > 0 ? &in : nullptr, outputs > 0 ? &out : nullptr, rate, fpb, paNoFlag,
                         callback, user);
}

ZOR_SIM_EXPORT PaError Pa_CloseStream(PaStream *stream) { return Sim::get().close(as_stream(stream)); }

ZOR_SIM_EXPORT PaError Pa_SetStreamFinishedCallback(PaStream *stream, PaStreamFinishedCallback *callback)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    Stream *s = as_stream(stream);
    if (!sim.valid_locked(s))
        return paBadStreamPtr;
    // The callback can be set only while the stream is Stopped. A Running or Done stream refuses
    // with paStreamIsNotStopped.
    if (s->state != Stream::State::Stopped)
        return paStreamIsNotStopped;
    s->finished = callback;
    return paNoError;
}

ZOR_SIM_EXPORT PaError Pa_StartStream(PaStream *stream) { return Sim::get().start(as_stream(stream)); }

ZOR_SIM_EXPORT PaError Pa_StopStream(PaStream *stream) { return Sim::get().stop(as_stream(stream)); }

// Aborting is the same call as stopping: both go to Sim::stop.
ZOR_SIM_EXPORT PaError Pa_AbortStream(PaStream *stream) { return Sim::get().stop(as_stream(stream)); }

ZOR_SIM_EXPORT PaError Pa_IsStreamStopped(PaStream *stream)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    Stream *s = as_stream(stream);
    if (!sim.valid_locked(s))
        return paBadStreamPtr;
    // Only the Stopped state reads as stopped: Running and Done both give 0.
    return s->state == Stream::State::Stopped ? 1 : 0;
}

ZOR_SIM_EXPORT PaError Pa_IsStreamActive(PaStream *stream)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    Stream *s = as_stream(stream);
    if (!sim.valid_locked(s))
        return paBadStreamPtr;
    // A Running stream with a pending stop request already reads as inactive.
    return s->state == Stream::State::Running && !s->stop_req ? 1 : 0;
}

ZOR_SIM_EXPORT const PaStreamInfo *Pa_GetStreamInfo(PaStream *stream)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    Stream *s = as_stream(stream);
    return sim.valid_locked(s) ? &s->info : nullptr;
}

ZOR_SIM_EXPORT PaTime Pa_GetStreamTime(PaStream *stream)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    // The time returned is the simulator's shared virtual clock, the same for every stream. An
    // unknown stream gives 0.
    return sim.valid_locked(as_stream(stream)) ? sim.virtual_now_locked() : 0;
}

ZOR_SIM_EXPORT double Pa_GetStreamCpuLoad(PaStream *) { return 0.0; }

// Only callback streams are opened, so the blocking read and write calls always refuse.
ZOR_SIM_EXPORT PaError Pa_ReadStream(PaStream *, void *, unsigned long) { return paCanNotReadFromACallbackStream; }

ZOR_SIM_EXPORT PaError Pa_WriteStream(PaStream *, const void *, unsigned long)
{
    return paCanNotWriteToACallbackStream;
}

ZOR_SIM_EXPORT signed long Pa_GetStreamReadAvailable(PaStream *) { return paCanNotReadFromACallbackStream; }

ZOR_SIM_EXPORT signed long Pa_GetStreamWriteAvailable(PaStream *) { return paCanNotWriteToACallbackStream; }

ZOR_SIM_EXPORT PaHostApiTypeId Pa_GetStreamHostApiType(PaStream *stream)
{
    Sim &sim = Sim::get();
    ApiLock lk(sim);
    Stream *s = as_stream(stream);
    // An unknown stream gets the error code cast to a host API type.
    return sim.valid_locked(s) ? s->host_type : PaHostApiTypeId(paBadStreamPtr);
}

ZOR_SIM_EXPORT PaError Pa_GetSampleSize(PaSampleFormat format)
{
    // Masking paNonInterleaved gives interleaved and non-interleaved forms the same size.
    // paCustomFormat and any other combination are unsupported.
    switch (format & ~paNonInterleaved) {
    case paFloat32:
    case paInt32: return 4;
    case paInt24: return 3;
    case paInt16: return 2;
    case paInt8:
    case paUInt8: return 1;
    default: return paSampleFormatNotSupported;
    }
}

ZOR_SIM_EXPORT void Pa_Sleep(long msec)
{
    if (msec <= 0)
        return;
    double f = zorsim::audio::speed();
    // At speed 4, Pa_Sleep(100) sleeps 25,000 µs. At 0 or any non-positive factor it sleeps msec
    // microseconds, 100 µs for the same call.
    double us = f > 0 ? double(msec) * 1000.0 / f : double(msec);
    std::this_thread::sleep_for(std::chrono::microseconds(long(us)));
}
