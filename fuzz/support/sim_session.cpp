// Only the programs that link the simulated device use this file's function;
// it lives in the support library but pulls in the simulator only when called.
#include "sim_session.h"

#include "zor_sim.h"

namespace zorfuzz {

namespace {

void advance(unsigned int us) { zorsim::advance_us(us); }

} // namespace

bool open_simulated(zor_device* dev, int model_code, int fw_major, int fw_minor)
{
    zorsim::set_virtual_time(true);
    zor_set_sleep_hook(advance);
    zorsim::Config cfg;
    cfg.model_code = static_cast<uint16_t>(model_code);
    cfg.fw_major = static_cast<uint8_t>(fw_major);
    cfg.fw_minor = static_cast<uint8_t>(fw_minor);
    zorsim::reset(cfg);
    const bool ok = zor_open(dev) == ZOR_OK;
    zorsim::clear_log();
    return ok;
}

} // namespace zorfuzz
