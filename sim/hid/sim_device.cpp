/* The simulated Zor device: bus presence and firmware modes, the exchange of
 * reports, the application protocol, fault injection, the transaction log,
 * the clock, and the hidapi entry points. */
#include "sim_internal.h"

#include "device/zor_usb_ids.h"

#include <hidapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

// Handle given to the host. generation records State::generation at open; once they differ, writes
// fail with "Device not present" and reads fail after the queue empties. nonblocking turns a
// hid_read into a zero-timeout poll.
struct hid_device_ {
    uint64_t generation;
    bool nonblocking;
};

namespace zorsim {
namespace detail {

namespace {

/* Long runs under the run command keep only the newer half of the log. */
constexpr size_t kLogLimit = 200000;

// One input report waiting for the host. len is how many bytes hid_read_timeout copies out; a
// short-reply fault lowers it. ready_us is the clock time from which the report may be read, so a
// delayed reply waits in the queue.
struct Report {
    std::array<uint8_t, 64> bytes{};
    int len = 64;
    uint64_t ready_us = 0;
};

struct Armed {
    FaultSpec fault_spec;
};

// All simulator state. Functions that read or change it lock mu first; the helpers in this
// namespace expect the caller to hold it.
struct State {
    std::mutex mu;
    Config cfg;
    Store store;

    // With virtual time on, the clock is vnow, which moves only through advance_us and through
    // hid_read_timeout jumping ahead to its next wait target.
    bool virtual_time = false;
    uint64_t vnow = 0;

    int mode = 2;                /* firmware running: 2 application, 1 bootloader */
    bool plugged = true;         /* false: off the bus for good (unplugged, disconnect fault) */
    // on_bus compares this with the current clock, so the device comes back without any timer
    // thread.
    uint64_t back_at = 0;        /* off the bus until this time */
    bool never_back = false;     /* a pending absence that never ends */
    // Raised by reset, depart, a disconnect fault and set_present(false); every raise kills all
    // open handles at once.
    uint64_t generation = 1;     /* handles of older generations are dead */
    // Every hid_* call checks membership here, so closed or foreign pointers get -1 instead of
    // being used.
    std::set<hid_device*> handles;

    // Only the front entry is examined by reads, so a delayed front report also holds back any
    // report queued behind it.
    std::deque<Report> queue;    /* reports waiting for the host */

    /* power: state reported, and a pending change */
    bool power_on = true;
    // A requested power change that takes effect at power_change_at; settle_power applies it the
    // next time power is looked at.
    bool power_pending = false;
    bool power_target = true;
    uint64_t power_change_at = 0;

    Flash flash;
    // Set by bootloader command 0x04; until this time boot commands get no reply at all.
    uint64_t boot_busy_until = 0;
    // keep_versions writes this copy rather than store, so parameter writes that were never saved
    // stay out of the file.
    Store saved;                 /* the store as the state file holds it */
    bool updated = false;        /* firmware was updated: the state file keeps the versions */

    std::vector<Transaction> log;
    // Transactions attempted since reset, failed ones included; fault windows and log numbers use
    // it.
    uint64_t count = 0;
    std::vector<FaultSpec> faults;
    // Set by a NoReturn fault; the next departure then never ends.
    bool no_return_armed = false;

    // Returned by hid_error. It points only at string literals, so no ownership is involved.
    const wchar_t* error = L"Success";
    bool initialised = false;
};

State& st() {
    // The first call constructs the object and every later call returns the same one.
    static State* s = new State;  /* never destroyed: hid_* may run from other static destructors */
    return *s;
}

// Monotonic microseconds from steady_clock, so wall-clock changes do not move deadlines.
uint64_t real_now_us() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Every deadline in State is compared against this, so it follows whichever clock is active.
uint64_t now_locked(State& s) { return s.virtual_time ? s.vnow : real_now_us(); }

// A zero id in the config means the built-in id is used. The same rule holds for both product ids.
uint16_t vid(const State& s) { return s.cfg.vendor_id ? s.cfg.vendor_id : ZOR_USB_VENDOR_ID; }
uint16_t app_pid(const State& s) { return s.cfg.app_product_id ? s.cfg.app_product_id : ZOR_USB_PRODUCT_ID_APP; }
uint16_t boot_pid(const State& s) { return s.cfg.boot_product_id ? s.cfg.boot_product_id : ZOR_USB_PRODUCT_ID_BOOT; }

// The device is visible only when it is plugged, not held off for good, and past any pending
// absence.
bool on_bus(State& s) { return s.plugged && !s.never_back && now_locked(s) >= s.back_at; }

// The product id changes with the firmware mode, so enumeration after a reboot into the bootloader
// shows a different device.
uint16_t current_pid(const State& s) { return s.mode == 1 ? boot_pid(s) : app_pid(s); }

// Pending power changes are applied lazily here, whenever power is read or written.
void settle_power(State& s) {
    if (s.power_pending && now_locked(s) >= s.power_change_at) {
        s.power_on = s.power_target;
        s.power_pending = false;
    }
}

// Reports 0 in standby and 1 while starting up. Once on, it reports 1 below firmware 207 and 2
// otherwise. Going to standby leaves power_on true until the latency passes, so the unit still
// reports on meanwhile.
int power_report(State& s) {
    settle_power(s);
    if (!s.power_on) return 0;
    if (s.power_pending && s.power_target) return 1; /* starting up */
    return firmware_version(s.cfg) < 207 ? 1 : 2;
}

// Empty when the variable is unset. An empty path disables every state-file read and write.
std::string env_state_file() {
    const char* e = std::getenv("ZOR_SIM_STATE");
    return e ? std::string(e) : std::string();
}

// A path set in the config wins over ZOR_SIM_STATE.
std::string state_path(const State& s) { return s.cfg.state_file.empty() ? env_state_file() : s.cfg.state_file; }

// The store gets its defaults first, and the state file then overrides the store and the config.
// saved is copied after that read, so it matches the file. The generation bump kills old handles,
// but handles is not cleared, so they can still be closed. updated is cleared before
// read_state_file, which may set it again.
void reset_locked(State& s, const Config& cfg) {
    s.cfg = cfg;
    store_defaults(s.store, s.cfg);
    s.updated = false;
    const std::string path = state_path(s);
    if (!path.empty()) read_state_file(path, s.store, s.cfg, s.updated);
    s.saved = s.store;
    flash_factory(s.flash);
    s.boot_busy_until = 0;
    s.mode = cfg.start_in_bootloader ? 1 : 2;
    s.plugged = cfg.present;
    s.back_at = 0;
    s.never_back = false;
    ++s.generation;
    s.queue.clear();
    s.power_on = cfg.powered;
    s.power_pending = false;
    s.log.clear();
    s.count = 0;
    s.faults.clear();
    s.no_return_armed = false;
    s.error = L"Success";
}

// Lazy setup on first use. ZOR_SIM_UNPLUGGED=1 starts the device off the bus. reset() sets
// initialised itself, so a later call here cannot overwrite an explicit config.
void ensure_initialised(State& s) {
    if (!s.initialised) {
        s.initialised = true;
        Config cfg;
        const char* unplugged = std::getenv("ZOR_SIM_UNPLUGGED");
        if (unplugged && std::string(unplugged) == "1") cfg.present = false;
        reset_locked(s, cfg);
    }
}

/* Appends a transaction's line to the file named by ZOR_SIM_LOG, if any, so
 * that another process can follow a program that preloads the device. */
void append_to_log_file(const std::string& line) {
    // getenv runs only on the first call, so changing ZOR_SIM_LOG afterwards has no effect. The
    // file is opened and closed for each line.
    static const char* path = std::getenv("ZOR_SIM_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

/* Leaves the bus now and comes back after `gone` in `new_mode`. */
void depart(State& s, int new_mode, uint64_t gone) {
    // Bumping the generation kills open handles at once. For example, gone 500000 at clock 1000
    // brings the device back at 501000, unless NoReturn was armed; in that case the armed flag is
    // used up here.
    ++s.generation;
    s.mode = new_mode;
    s.back_at = now_locked(s) + gone;
    if (s.no_return_armed) {
        s.never_back = true;
        s.no_return_armed = false;
    }
}

// Two-digit upper-case bytes separated by spaces, so {0x01, 0xAB} becomes "01 AB". The 4-byte
// buffer holds a space, two digits and the terminator.
std::string hex(const std::vector<uint8_t>& v) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", v[i]);
        out += b;
    }
    return out;
}

// Drops trailing zero bytes. An all-zero input gives an empty vector.
std::vector<uint8_t> trimmed(const uint8_t* p, size_t n) {
    while (n > 0 && p[n - 1] == 0) --n;
    return std::vector<uint8_t>(p, p + n);
}

// A fault is active for transaction numbers in [at, at+count). For example, at=5 and count=2 cover
// 5 and 6. A negative count is treated as 0, so the window is empty.
bool fault_active(const FaultSpec& f, uint64_t number) {
    return number >= f.at && number < f.at + static_cast<uint64_t>(std::max(f.count, 0));
}

// These names are stored in Transaction::faults and appear after "!" in the log text.
const char* fault_name(Fault k) {
    switch (k) {
    case Fault::NoReply: return "no-reply";
    case Fault::StaleReply: return "stale-reply";
    case Fault::Refused: return "refused";
    case Fault::ShortWrite: return "short-write";
    case Fault::WriteError: return "write-error";
    case Fault::ShortReply: return "short-reply";
    case Fault::Delay: return "delay";
    case Fault::Unsolicited: return "unsolicited";
    case Fault::NoReturn: return "no-return";
    case Fault::Disconnect: return "disconnect";
    case Fault::Standby: return "standby";
    }
    return "?";
}

// Result of one request. reply false means nothing is queued. The leave fields ask device_write to
// call depart once the reply is out.
struct Outcome {
    bool reply = false;
    Report report;
    uint64_t delay_us = 0;
    /* a departure after the reply */
    bool leave = false;
    int leave_mode = 2;
    uint64_t leave_gone = 0;
};

// The refusal echoes the first two request bytes with bit 7 set in byte 0, so 0x41 becomes 0xC1,
// and the rest stays zero.
Outcome refuse(Transaction& t, const uint8_t* req, const std::string& why) {
    Outcome o;
    o.reply = true;
    o.report.bytes[0] = static_cast<uint8_t>(req[0] | 0x80);
    o.report.bytes[1] = req[1];
    t.refused = true;
    t.reason = why;
    return o;
}

bool same_versions(const Config& a, const Config& b) {
    return a.fw_major == b.fw_major && a.fw_minor == b.fw_minor && a.fw_patch == b.fw_patch &&
           a.dsp_major == b.dsp_major && a.dsp_minor == b.dsp_minor && a.hdmi[0] == b.hdmi[0] &&
           a.hdmi[1] == b.hdmi[1] && a.hdmi[2] == b.hdmi[2];
}

/* After an update the unit keeps its new versions across runs. */
void keep_versions(State& s, const Config& before) {
    if (same_versions(before, s.cfg)) return;
    s.updated = true;
    const std::string path = state_path(s);
    if (!path.empty()) write_state_file(path, s.saved, s.cfg, true);
}

/* Application firmware: one request. */
Outcome app_request(State& s, const uint8_t* req, Transaction& t) {
    const int group = req[0] & 0x3F;
    const bool write = (req[0] & 0x40) != 0;
    const int index = req[1];
    t.group = group;
    t.index = index;
    t.write = write;
    if (req[0] & 0x80) return refuse(t, req, "bit 7 set in request");
    const ParamDef* d = find_param(group, index);
    if (!d) {
        // The raw payload is still logged for unknown parameters, so the log shows what was sent.
        t.payload = trimmed(req + 2, 62);
        return refuse(t, req, "unknown parameter");
    }
    t.known = true;

    /* decode what the form of this parameter carries */
    int req_len = 2; /* bytes of the request that carry meaning */
    int sub = -1, sub2 = -1;
    const uint8_t* value = nullptr;
    if (!write) {
        // Eq reads carry two sub-indexes; they are range-checked below (sub up to 15, sub2 up to
        // 9).
        if (d->kind == Kind::Eq) {
            sub = req[2];
            sub2 = req[3];
            req_len = 4;
        } else if (d->subs == 1) {
            sub = req[2];
            req_len = 3;
        }
    } else if (d->kind == Kind::Eq) {
        // Eq writes have no separate sub. value[0] and value[1] become the store key further down.
        value = req + 2; /* plain payload: channel and cell lead it */
        req_len = 2 + d->len;
    } else if (d->kind == Kind::Pair) {
        // For Pair, value starts at the sub byte, so check_value sees both bytes; only the byte
        // after it is logged.
        sub = req[2]; /* written as sub-index + value, checked as a pair */
        value = req + 2;
        req_len = 4;
    } else if (d->kind == Kind::Cmd) {
        req_len = 2;
    } else if (d->subs == 1) {
        sub = req[2];
        value = req + 3;
        req_len = 3 + d->len;
    } else {
        value = req + 2;
        req_len = 2 + d->len;
    }
    t.sub = sub;
    t.sub2 = sub2;
    if (write && value) {
        const uint8_t* from = d->kind == Kind::Pair ? value + 1 : value;
        const uint8_t* to = req + req_len;
        // value[0] is the count, bytes 1-4 the little-endian address, then count-1 data bytes
        // (capped at 56) and a checksum. For example, a count of 9 gives n=8 and logs 14 bytes
        // from the count to the checksum. The top address byte is widened to int64 before
        // shifting.
        if (group == 0 && index == 8) { /* HDMI block: count, address, data, checksum */
            const int n = std::min(std::max(int(value[0]) - 1, 0), 56);
            to = value + 6 + n;
            t.address = value[1] | value[2] << 8 | value[3] << 16 | static_cast<int64_t>(value[4]) << 24;
        }
        t.payload.assign(from, to);
    }

    // fw_min is a lower bound and fw_only an exact match. A zero value disables either test.
    const int fw = firmware_version(s.cfg);
    if (d->fw_min && fw < d->fw_min) return refuse(t, req, "parameter unknown to this firmware");
    if (d->fw_only && fw != d->fw_only) return refuse(t, req, "parameter unknown to this firmware");

    // Commands count as writes here.
    if (write && !(d->access & (kWrite | kCommand))) return refuse(t, req, "read-only parameter written");
    if (!write && !(d->access & kRead)) return refuse(t, req, "parameter cannot be read");
    // For example, a read of a one-sub parameter has req_len 3, so any nonzero byte from req[3] on
    // is refused.
    for (int i = req_len; i < 64; ++i)
        if (req[i] != 0) return refuse(t, req, "wrong request form (bytes beyond the parameter)");
    if (d->kind == Kind::Eq) {
        if (sub > 15 || sub2 > 9) return refuse(t, req, "sub-index out of range");
    } else if (sub >= 0 && d->kind != Kind::Pair) {
        // Parameter 7/2 accepts sub-indexes 0-4 and 15 instead of the range up to sub_max.
        const bool slot_ok = d->group == 7 && d->index == 2 ? (sub <= 4 || sub == 15) : sub <= d->sub_max;
        if (!slot_ok) return refuse(t, req, "sub-index out of range");
    }

    Outcome o;
    o.reply = true;
    uint8_t* r = o.report.bytes.data();
    if (write) {
        if (value) {
            const std::string why = check_value(*d, sub, value, s.cfg);
            if (!why.empty()) return refuse(t, req, why);
        }
        // The whole 64-byte request is echoed, and the reply is built before the change is carried
        // out.
        std::memcpy(r, req, 64); /* a write is answered by its echo */
        /* carry it out */
        if (group == 0 && (index == 7 || index == 8 || index == 17 || index == 18 || index == 19)) {
            static const uint8_t none[1] = {0};
            const Config before = s.cfg;
            const std::string why = hdmi_request(s.flash, s.cfg, power_report(s) != 0, index, value ? value : none);
            if (!why.empty()) return refuse(t, req, why);
            keep_versions(s, before);
            if (index == 7 && value[0] == 0) o.delay_us = s.cfg.hdmi_enter_us;
            if (index == 18) o.delay_us = s.cfg.hdmi_enter_us;
            return o;
        }
        // 0/9 reboots into the bootloader and 0/5 restarts the application, both after the echo.
        // Any other command is only echoed.
        if (d->kind == Kind::Cmd) {
            if (group == 0 && index == 9) {
                o.leave = true;
                o.leave_mode = 1;
                o.leave_gone = s.cfg.gone_to_boot_us;
            } else if (group == 0 && index == 5) {
                o.leave = true;
                o.leave_mode = 2;
                o.leave_gone = s.cfg.gone_reset_us;
            }
        } else if (group == 1 && index == 0) {
            // Settling first makes the comparison use the current state. The comparison is against
            // the pending target when one exists, so repeating a request does not restart the
            // latency. For example, standby asked at 0 s with a 2 s latency, then asked again at 1
            // s, still completes at 2 s.
            settle_power(s);
            const bool target = value[0] != 0;
            o.delay_us = s.cfg.power_reply_us;
            if (target != (s.power_pending ? s.power_target : s.power_on)) {
                s.power_pending = true;
                s.power_target = target;
                s.power_change_at = now_locked(s) + (target ? s.cfg.power_on_latency_us : s.cfg.standby_latency_us);
                if (target) s.power_on = true; /* reports "starting" until the latency has passed */
            }
        } else if (group == 0 && index == 24) {
            o.delay_us = s.cfg.save_reply_us;
            const std::string path = state_path(s);
            if (!path.empty() && !write_state_file(path, s.store, s.cfg, s.updated))
                return refuse(t, req, "state file not written");
            s.saved = s.store;
        } else if (d->kind == Kind::Pair) {
            // Pair values are kept under sub -1 as two bytes: the sub byte and the value.
            s.store[Key{group, index, -1, -1}] = {value[0], value[1]};
        } else if (d->kind == Kind::Eq) {
            // Eq entries are keyed by the channel and cell in value; operator[] creates the entry
            // when absent.
            s.store[Key{group, index, value[0], value[1]}] = std::vector<uint8_t>(value, value + d->len);
        } else if (d->kind == Kind::Bytes) {
            /* blocks for the HDMI board: nothing held */
        } else {
            // Plain writes only replace entries that already exist. A key absent from the store is
            // skipped, yet the echo is still returned.
            auto it = s.store.find(Key{group, index, sub, -1});
            if (it != s.store.end()) it->second.assign(value, value + d->len);
        }
        return o;
    }

    /* read */
    r[0] = req[0];
    r[1] = req[1];
    int pos = 2;
    if (d->kind == Kind::Ident) {
        const std::vector<uint8_t> p = ident_payload(s.cfg);
        std::copy(p.begin(), p.end(), r + pos);
        return o;
    }
    if (group == 1 && index == 0) {
        r[pos] = static_cast<uint8_t>(power_report(s));
        return o;
    }
    // A missing Eq entry gives an all-zero value rather than a refusal.
    if (d->kind == Kind::Eq) {
        auto it = s.store.find(Key{group, index, sub, sub2});
        if (it != s.store.end()) std::copy(it->second.begin(), it->second.end(), r + pos);
        return o;
    }
    // The sub-index is echoed at byte 2, so the value starts at byte 3.
    if (sub >= 0) r[pos++] = static_cast<uint8_t>(sub);
    auto it = s.store.find(Key{group, index, sub, -1});
    if (it == s.store.end()) return refuse(t, req, "nothing held at this sub-index");
    std::copy(it->second.begin(), it->second.end(), r + pos);
    return o;
}

/* Bootloader: one command. */
Outcome boot_request(State& s, const uint8_t* req, Transaction& t) {
    t.command = req[0];
    if (req[0] == 0x05 || req[0] == 0x07) {
        t.address = req[1] | req[2] << 8 | req[3] << 16 | static_cast<int64_t>(req[4]) << 24;
        if (req[0] == 0x05 && req[5] >= 1 && req[5] <= 56) t.payload.assign(req + 64 - req[5], req + 64);
    } else if (req[0] == 0x0A) {
        t.payload.assign(req + 1, req + 1 + kDspBlock);
    }
    Outcome o;
    uint8_t* r = o.report.bytes.data();
    // While an erase runs, no reply is queued, so the host's read times out.
    if (now_locked(s) < s.boot_busy_until) {
        t.reason = "busy erasing";
        return o;
    }
    switch (req[0]) {
    // flash_commit decides whether an application exists. Without one, the unit re-enumerates in
    // bootloader mode.
    case 0x0C: { /* leave: the application starts when there is one */
        const Config before = s.cfg;
        const bool app = flash_commit(s.flash, s.cfg);
        keep_versions(s, before);
        o.leave = true;
        o.leave_mode = app ? 2 : 1;
        o.leave_gone = s.cfg.gone_to_app_us;
        if (!app) t.reason = "no application to start";
        break;
    }
    case 0x0D:
        o.reply = true;
        r[0] = 0x0D;
        r[1] = s.cfg.boot_major;
        r[2] = s.cfg.boot_minor;
        break;
    // boot_command fills the reply and the reason. 0x04 starts the busy window and 0x09 delays the
    // reply by dsp_erase_us.
    default:
        o.reply = boot_command(s.flash, req, r, t.reason);
        if (req[0] == 0x04) s.boot_busy_until = now_locked(s) + s.cfg.pic_erase_us;
        if (req[0] == 0x09) o.delay_us = s.cfg.dsp_erase_us;
        t.refused = !t.reason.empty();
        break;
    }
    return o;
}

// Builds a reply that does not match the request. In the bootloader it carries a different command
// byte (0x0B or 0x0D). In the application it carries the same group without the write bit, index+1
// and the marker 0x55 at byte 2.
Report stale_for(const uint8_t* req, int mode) {
    Report r;
    if (mode == 1) {
        r.bytes[0] = static_cast<uint8_t>(req[0] == 0x0D ? 0x0B : 0x0D);
        r.bytes[1] = 1;
    } else {
        r.bytes[0] = req[0] & 0x3F;
        r.bytes[1] = static_cast<uint8_t>(req[1] + 1);
        r.bytes[2] = 0x55;
    }
    return r;
}

// In the application, bit 5 of the group is flipped (0x41 gives 0x21). Byte 1 is the low byte of
// the sequence number and byte 2 is 0xEE.
Report junk_for(const uint8_t* req, int mode, uint64_t n) {
    Report r;
    r.bytes[0] = static_cast<uint8_t>(mode == 1 ? (req[0] == 0x3F ? 0x3E : 0x3F) : ((req[0] & 0x3F) ^ 0x20));
    r.bytes[1] = static_cast<uint8_t>(n);
    r.bytes[2] = 0xEE;
    return r;
}

// For example, an unknown application read of (2,1) gives "#3 app read (2,1) REFUSED(unknown
// parameter) -> 82 01". The write result appears only when it is not 65.
std::string describe_locked(const Transaction& t) {
    char b[160];
    std::string s;
    std::snprintf(b, sizeof b, "#%llu ", static_cast<unsigned long long>(t.number));
    s = b;
    if (t.mode == 2 && t.group >= 0) {
        std::snprintf(b, sizeof b, "app %s (%d,%d)", t.write ? "write" : "read", t.group, t.index);
        s += b;
        if (t.sub >= 0) s += " sub " + std::to_string(t.sub);
        if (t.sub2 >= 0) s += " sub2 " + std::to_string(t.sub2);
        if (t.write) s += " [" + hex(t.payload) + "]";
    } else if (t.mode == 1) {
        std::snprintf(b, sizeof b, "boot cmd 0x%02X", t.command);
        s += b;
        if (t.address >= 0) s += " addr " + std::to_string(t.address);
        s += " [" + hex(trimmed(t.request.data() + 1, 63)) + "]";
    } else {
        s += "no device";
    }
    if (t.write_result != 65) s += " write=" + std::to_string(t.write_result);
    for (const std::string& f : t.faults) s += " !" + f;
    if (t.refused) s += " REFUSED(" + t.reason + ")";
    if (!t.reply.empty()) s += " -> " + hex(trimmed(t.reply.data(), t.reply.size()));
    return s;
}

/* The device receives one output report. Returns what hid_write returns. */
int device_write(State& s, hid_device* dev, const unsigned char* data, size_t length) {
    Transaction t;
    t.number = ++s.count;
    t.time_us = now_locked(s);
    // Needs a handle of the current generation and a device on the bus.
    const bool alive = dev->generation == s.generation && on_bus(s);
    t.mode = alive ? s.mode : 0;
    std::array<uint8_t, 64> req{};
    // The report id is skipped, and shorter data leaves the remaining request bytes zero.
    if (length > 1) std::memcpy(req.data(), data + 1, std::min<size_t>(length - 1, 64));
    t.request.assign(req.begin(), req.end());

    std::vector<FaultSpec> acting;
    for (const FaultSpec& f : s.faults)
        if (fault_active(f, t.number)) acting.push_back(f);
    // Finds the first active fault of a kind and copies out its value when asked.
    auto has = [&](Fault k, uint64_t* value = nullptr) {
        for (const FaultSpec& f : acting)
            if (f.kind == k) {
                if (value) *value = f.value;
                return true;
            }
        return false;
    };
    auto finish = [&](int result) {
        t.write_result = result;
        t.text = describe_locked(t);
        if (s.log.size() >= kLogLimit) s.log.erase(s.log.begin(), s.log.begin() + kLogLimit / 2);
        s.log.push_back(t);
        append_to_log_file(t.text);
        return result;
    };

    if (!alive) {
        s.error = L"Device not present";
        return finish(-1);
    }
    // NoReturn only arms. It takes effect at the next departure, which may come in a later
    // transaction.
    if (has(Fault::NoReturn)) s.no_return_armed = true;
    if (has(Fault::WriteError)) {
        t.faults.push_back(fault_name(Fault::WriteError));
        s.error = L"Write error (injected)";
        return finish(-1);
    }
    uint64_t short_len = 64;
    if (has(Fault::ShortWrite, &short_len)) {
        t.faults.push_back(fault_name(Fault::ShortWrite));
        // A value of 0 or 65 and above becomes 64. A value of 10 returns 10, and the request is
        // not carried out.
        if (short_len == 0 || short_len >= 65) short_len = 64;
        return finish(static_cast<int>(short_len));
    }
    // Too-short data is checked after the write faults, so an injected write error still wins.
    if (length < 65) {
        /* the report is 65 bytes; anything shorter does not reach the unit whole */
        t.reason = "report shorter than 65 bytes";
        return finish(static_cast<int>(length));
    }
    // The device stays off the bus until set_present(true). The write returns 65 but no reply is
    // queued.
    if (has(Fault::Disconnect)) {
        t.faults.push_back(fault_name(Fault::Disconnect));
        s.plugged = false;
        ++s.generation;
        return finish(65);
    }
    // Standby drops power at once and the request is still handled.
    if (has(Fault::Standby)) {
        t.faults.push_back(fault_name(Fault::Standby));
        s.power_on = false;
        s.power_pending = false;
    }

    Outcome o;
    // The decoded fields that app_request or boot_request would fill are filled here, so the log
    // entry reads right.
    if (has(Fault::Refused)) {
        t.faults.push_back(fault_name(Fault::Refused));
        if (s.mode == 2) {
            t.group = req[0] & 0x3F;
            t.index = req[1];
            t.write = (req[0] & 0x40) != 0;
        } else {
            t.command = req[0];
        }
        o = refuse(t, req.data(), "refusal injected");
    } else {
        o = s.mode == 2 ? app_request(s, req.data(), t) : boot_request(s, req.data(), t);
    }

    const uint64_t now = now_locked(s);
    if (o.reply) {
        uint64_t n = 0;
        // n junk reports (40 when the value is 0), all ready now, are queued ahead of the real
        // reply.
        if (has(Fault::Unsolicited, &n)) {
            t.faults.push_back(fault_name(Fault::Unsolicited));
            if (n == 0) n = 40;
            for (uint64_t i = 0; i < n; ++i) {
                Report j = junk_for(req.data(), s.mode, i);
                j.ready_us = now;
                s.queue.push_back(j);
            }
        }
        if (has(Fault::StaleReply)) {
            t.faults.push_back(fault_name(Fault::StaleReply));
            Report st = stale_for(req.data(), s.mode);
            st.ready_us = now;
            s.queue.push_back(st);
        }
        uint64_t extra = 0;
        if (has(Fault::Delay, &extra)) t.faults.push_back(fault_name(Fault::Delay));
        // For example, clock 1000, delay_us 500 and a Delay value of 2000 make the reply readable
        // at 3500.
        o.report.ready_us = now + o.delay_us + extra;
        // ShortReply defaults to 2 bytes and is capped at 64.
        uint64_t cut = 2;
        if (has(Fault::ShortReply, &cut)) {
            t.faults.push_back(fault_name(Fault::ShortReply));
            o.report.len = static_cast<int>(std::min<uint64_t>(cut, 64));
        }
        // The log keeps the reply as built, even when NoReply drops it from the queue.
        t.reply.assign(o.report.bytes.begin(), o.report.bytes.begin() + o.report.len);
        if (has(Fault::NoReply)) {
            t.faults.push_back(fault_name(Fault::NoReply));
        } else {
            s.queue.push_back(o.report);
        }
    }
    // The absence counts from when the reply is readable. For example, readable at now+500 with
    // gone 300000 means back at now+300500. The old handle can still read the reply, because reads
    // check the queue before the generation.
    if (o.leave) {
        if (!o.reply) o.report.ready_us = now;
        /* the unit leaves once its answer is out; the host may still read it */
        depart(s, o.leave_mode, o.leave_gone + (o.report.ready_us - now));
    }
    // A refused request still counts as a full 65-byte write.
    return finish(65);
}

}  // namespace
}  // namespace detail

using namespace detail;

// Marks initialised, so a later lazy setup cannot replace this config.
void reset(const Config& cfg) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    s.initialised = true;
    reset_locked(s, cfg);
}

Config config() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    return s.cfg;
}

// Replaces the config but keeps the state file and USB ids. The store and generation are
// untouched, so open handles survive.
void set_identity(const Config& cfg) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    const std::string file = s.cfg.state_file;
    const Config old = s.cfg;
    s.cfg = cfg;
    s.cfg.state_file = file;
    s.cfg.vendor_id = old.vendor_id;
    s.cfg.app_product_id = old.app_product_id;
    s.cfg.boot_product_id = old.boot_product_id;
}

std::vector<Transaction> log() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    return s.log;
}

// count is left alone, so transaction numbers keep rising.
void clear_log() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    s.log.clear();
}

uint64_t transaction_count() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    return s.count;
}

void inject(const FaultSpec& fault_spec) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    FaultSpec f = fault_spec;
    // at 0 means the next transaction: with count 7, the fault starts at 8.
    if (f.at == 0) f.at = s.count + 1;
    s.faults.push_back(f);
}

void inject(Fault kind, int count, uint64_t at, uint64_t value) {
    FaultSpec f;
    f.kind = kind;
    f.count = count;
    f.at = at;
    f.value = value;
    inject(f);
}

// Also disarms a pending NoReturn. A never-ending absence already in effect stays until
// set_present(true).
void clear_faults() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    s.faults.clear();
    s.no_return_armed = false;
}

// Turning virtual time on starts vnow at the real clock. Turning it off keeps remaining durations:
// vnow 10000, back_at 15000 and real 900000 give back_at 905000. Deadlines already past become the
// real now.
void set_virtual_time(bool on) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    if (on && !s.virtual_time) s.vnow = real_now_us();
    if (!on && s.virtual_time) {
        /* carry pending deadlines over to the real clock */
        const uint64_t real = real_now_us();
        const auto shift = [&](uint64_t& t) { t = t > s.vnow ? real + (t - s.vnow) : real; };
        shift(s.back_at);
        shift(s.power_change_at);
        shift(s.boot_busy_until);
        for (Report& r : s.queue) shift(r.ready_us);
    }
    s.virtual_time = on;
}

// Has no effect while the real clock is in use.
void advance_us(uint64_t us) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.virtual_time) s.vnow += us;
}

uint64_t now_us() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    return now_locked(s);
}

// Unplugging kills open handles. Plugging in clears any pending or never-ending absence, and the
// mode is left as it was.
void set_present(bool p) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    if (!p && s.plugged) ++s.generation;
    s.plugged = p;
    if (p) {
        s.never_back = false;
        s.back_at = 0;
    }
}

bool present() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    return on_bus(s);
}

int mode() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    return on_bus(s) ? s.mode : 0;
}

int open_handles() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    return static_cast<int>(s.handles.size());
}

// Reads the store directly, outside the protocol. Use -1 for an absent sub or sub2.
bool get_param(int group, int index, int sub, std::vector<uint8_t>& value, int sub2) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    auto it = s.store.find(Key{group, index, sub, sub2});
    if (it == s.store.end()) return false;
    value = it->second;
    return true;
}

// Replaces only an existing entry of the same length; no new entries are created.
bool set_param(int group, int index, int sub, const std::vector<uint8_t>& value, int sub2) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    auto it = s.store.find(Key{group, index, sub, sub2});
    if (it == s.store.end() || it->second.size() != value.size()) return false;
    it->second = value;
    return true;
}

int power_state() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    return power_report(s);
}

std::string state_file() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    return state_path(s);
}

// Affects only later reads and saves; the file is not read again here.
void set_state_file(const std::string& path) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    s.cfg.state_file = path;
}

// Does what parameter 0/24 does, without the protocol or a log entry.
bool save_state() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    const std::string path = state_path(s);
    if (path.empty() || !write_state_file(path, s.store, s.cfg, s.updated)) return false;
    s.saved = s.store;
    return true;
}

// Uses only the transaction, so no lock is taken.
std::string describe(const Transaction& t) { return describe_locked(t); }

void set_image_versions(const ImageVersions& v) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    s.flash.staged = v;
}

std::vector<uint8_t> pic_flash() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    return s.flash.pic;
}

std::vector<uint8_t> dsp_flash() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    return s.flash.dsp;
}

// Areas 0-2 exist; any other area gives an empty vector.
std::vector<uint8_t> hdmi_flash(int area) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    if (area < 0 || area > 2) return {};
    return s.flash.hdmi[static_cast<size_t>(area)];
}

}  // namespace zorsim

/* ---- hidapi entry points ---- */

using namespace zorsim::detail;

extern "C" {

// Returns the first byte of parameter (0,4), or 0 when the device is off the bus, in the
// bootloader, or holds no entry.
int zor_sim_measurement_mode(void) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    if (!on_bus(s) || s.mode != 2) return 0;
    auto it = s.store.find(Key{0, 4, -1, -1});
    return it == s.store.end() ? 0 : it->second[0];
}

// Only sets up the simulator; there is no real USB.
int HID_API_EXPORT HID_API_CALL hid_init(void) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    return 0;
}

// State and handles outlive hid_exit.
int HID_API_EXPORT HID_API_CALL hid_exit(void) { return 0; }

// Returns at most one entry. A zero vendor or product id matches anything. The product id follows
// the mode, so searching for the application id while in the bootloader finds nothing. The strings
// are heap-allocated and released by hid_free_enumeration.
struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    if (!on_bus(s)) return nullptr;
    if (vendor_id != 0 && vendor_id != vid(s)) return nullptr;
    if (product_id != 0 && product_id != current_pid(s)) return nullptr;
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    if (!info) return nullptr;
    info->path = strdup("zor-sim");
    info->vendor_id = vid(s);
    info->product_id = current_pid(s);
    info->manufacturer_string = wcsdup(L"Zor");
    info->product_string = wcsdup(s.mode == 1 ? L"Zor bootloader" : L"Zor");
    info->serial_number = wcsdup(L"SIM0001");
    info->interface_number = 0;
    return info;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
    while (devs) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

// The vendor id must match exactly, while product 0 matches anything; the serial is ignored. Each
// open gets a new handle. Opening clears the queue, so replies left from before are dropped.
HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id, unsigned short product_id,
                                                 const wchar_t* /*serial_number*/) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    ensure_initialised(s);
    if (!on_bus(s) || vendor_id != vid(s) || (product_id != 0 && product_id != current_pid(s))) {
        s.error = L"No such device";
        return nullptr;
    }
    auto* dev = new hid_device{s.generation, false};
    s.handles.insert(dev);
    s.queue.clear();
    s.error = L"Success";
    return dev;
}

// Only "zor-sim" opens. The ids are read under the lock, which is released before hid_open takes
// it again, since std::mutex is not recursive.
HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    if (!path || std::strcmp(path, "zor-sim") != 0) return nullptr;
    State& s = st();
    unsigned short v, p;
    {
        std::lock_guard<std::mutex> g(s.mu);
        ensure_initialised(s);
        v = vid(s);
        p = current_pid(s);
    }
    return hid_open(v, p, nullptr);
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    if (!dev || !data || !s.handles.count(dev)) {
        s.error = L"Invalid device";
        return -1;
    }
    return device_write(s, dev, data, length);
}

// A due front report is copied, up to the smaller of length and its len. A dead handle fails only
// once the queue is empty. With virtual time the clock jumps to the wait target instead of
// sleeping. For example, a reply due in 5 ms with a 2 ms timeout moves vnow 2 ms and returns 0.
int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                                 int milliseconds) {
    State& s = st();
    std::unique_lock<std::mutex> g(s.mu);
    if (!dev || !data || !s.handles.count(dev)) {
        s.error = L"Invalid device";
        return -1;
    }
    // Only an infinite wait is turned into a poll; positive timeouts still apply.
    if (dev->nonblocking && milliseconds < 0) milliseconds = 0;
    const uint64_t start = now_locked(s);
    const bool forever = milliseconds < 0;
    const uint64_t deadline = start + (forever ? 0 : static_cast<uint64_t>(milliseconds) * 1000u);
    for (;;) {
        const uint64_t now = now_locked(s);
        if (!s.queue.empty() && s.queue.front().ready_us <= now) {
            Report r = s.queue.front();
            s.queue.pop_front();
            const size_t n = std::min<size_t>(length, static_cast<size_t>(r.len));
            std::memcpy(data, r.bytes.data(), n);
            return static_cast<int>(n);
        }
        if (dev->generation != s.generation || !on_bus(s)) {
            if (s.queue.empty()) {
                s.error = L"Device disconnected";
                return -1;
            }
        }
        /* nothing due: wait for the next report or the time-out */
        uint64_t until = deadline;
        if (!s.queue.empty()) {
            const uint64_t due = s.queue.front().ready_us;
            if (forever || due <= deadline) until = due;
        } else if (forever) {
            // An infinite wait on an empty queue returns 0 at once, since nothing can arrive.
            return 0; /* nothing will come: do not hang the caller */
        }
        // Also covers a timeout of 0 with nothing due.
        if (until <= now) return 0;
        if (s.virtual_time) {
            s.vnow = until;
            continue;
        }
        // The lock is dropped while sleeping, for at most 2 ms at a time, so writes from other
        // threads go through. A handle closed meanwhile makes the read fail.
        g.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<uint64_t>(until - now, 2000)));
        g.lock();
        if (!s.handles.count(dev)) return -1;
    }
}

// The nonblocking flag is read under the lock, which is released before hid_read_timeout takes it.
int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
    bool nb;
    {
        State& s = st();
        std::lock_guard<std::mutex> g(s.mu);
        nb = dev && s.handles.count(dev) && dev->nonblocking;
    }
    return hid_read_timeout(dev, data, length, nb ? 0 : -1);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    if (!dev || !s.handles.count(dev)) return -1;
    dev->nonblocking = nonblock != 0;
    return 0;
}

// Deletes only handles in the set, so closing twice or closing a foreign pointer does nothing.
void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (!dev) return;
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.handles.erase(dev)) delete dev;
}

/* The rest of hidapi, so that a preloaded program never hands a simulated
 * handle to the real library. */
static int copy_string(hid_device* dev, const wchar_t* text, wchar_t* out, size_t maxlen) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    if (!dev || !s.handles.count(dev) || !out || maxlen == 0) return -1;
    std::wcsncpy(out, text, maxlen - 1);
    out[maxlen - 1] = L'\0';
    return 0;
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return copy_string(dev, L"Zor", string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return copy_string(dev, L"Zor", string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return copy_string(dev, L"SIM0001", string, maxlen);
}

// These calls fail with -1 or null for every handle.
int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device*, int, wchar_t*, size_t) { return -1; }
int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device*, const unsigned char*, size_t) { return -1; }
int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device*, unsigned char*, size_t) { return -1; }
int HID_API_EXPORT HID_API_CALL hid_get_input_report(hid_device*, unsigned char*, size_t) { return -1; }
struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info(hid_device*) { return nullptr; }

HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version(void) {
    // Reports the hidapi version the header declares.
    static const hid_api_version v = {HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
    return &v;
}

HID_API_EXPORT const char* HID_API_CALL hid_version_str(void) { return HID_API_VERSION_STR; }

// dev is ignored: one error string is shared by all handles and set by the last failing call.
HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* /*dev*/) {
    State& s = st();
    std::lock_guard<std::mutex> g(s.mu);
    return s.error;
}

}  /* extern "C" */
