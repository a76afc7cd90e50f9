// Runs the simulated serial head-tracking sensor until interrupted.
#include "zor_sim_serial.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: zor-sim-sensor [options]\n"
    "\n"
    "Simulated serial head-tracking sensor on a pseudo-terminal. It makes a link\n"
    "<dir>/<name> for the port number pointing at the pty, prints the path pattern\n"
    "for ZOR_COM_PORT_PATH on the first line, streams packets at the rate it is\n"
    "commanded (50 Hz at start) and prints each command it receives. Stops on\n"
    "SIGINT or SIGTERM, removing the link.\n"
    "\n"
    "  --port N          port number in the link's name (default 6)\n"
    "  --dir DIR         folder for the link (default: a new temporary folder)\n"
    "  --name PATTERN    the link's name with one %d (default tracker%d)\n"
    "  --speed K         clock speed relative to real time (default 1)\n"
    "  --turn X,Y,Z      constant angular rate about x, y, z in deg/s (default 0,0,0)\n"
    "  --script S        scripted angular rate: SECONDS:X,Y,Z steps in deg/s joined\n"
    "                    by ';', e.g. \"2:0,0,45;2:0,0,-45\"; the last step holds\n"
    "  --loop            repeat the script\n"
    "  --types LETTERS   packet types per period, from PQRSTUVWX (default all)\n"
    "  --silent          send nothing (a sensor that does not answer)\n"
    "  --help            this text\n";

// Set only by the signal handler and read by the main loop. sig_atomic_t makes that single write
// safe from a handler.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

// Succeeds only when all three numbers parse.
bool parseTriple(const char* s, double v[3])
{
    return std::sscanf(s, "%lf,%lf,%lf", &v[0], &v[1], &v[2]) == 3;
}

bool parseScript(const std::string& text, std::vector<zorsim::RateStep>& steps)
{
    size_t start = 0;
    // Each ';'-separated part must parse. A trailing ';' leaves an empty last part, and empty text
    // yields one empty part, so both are rejected. Steps are appended, so repeated --script
    // options add up.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        double secs, v[3];
        // !(secs > 0) also rejects NaN durations.
        if (std::sscanf(part.c_str(), "%lf:%lf,%lf,%lf", &secs, &v[0], &v[1], &v[2]) != 4 || !(secs > 0))
            return false;
        steps.push_back({secs, zorsim::rateCounts(v[0]), zorsim::rateCounts(v[1]), zorsim::rateCounts(v[2])});
        start = end + 1;
    }
    return !steps.empty();
}

} // namespace

int main(int argc, char** argv)
{
    zorsim::SerialSensor::Options opt;
    // Free running by default, unlike the sensor's own default of a manual clock, so the tool
    // streams without advance().
    opt.speed = 1;
    double turn[3] = {0, 0, 0};
    std::vector<zorsim::RateStep> script;
    bool loop = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and skips it. Exits with status 2 if the option is last.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zor-sim-sensor: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--port") {
            // atoi gives 0 for text that is not a number.
            opt.port = std::atoi(value());
        } else if (a == "--dir") {
            opt.dir = value();
        } else if (a == "--name") {
            opt.name = value();
        } else if (a == "--speed") {
            opt.speed = std::atof(value());
            if (!(opt.speed > 0)) {
                std::fprintf(stderr, "zor-sim-sensor: --speed must be above 0\n");
                return 2;
            }
        } else if (a == "--turn") {
            if (!parseTriple(value(), turn)) {
                std::fprintf(stderr, "zor-sim-sensor: --turn takes X,Y,Z\n");
                return 2;
            }
        } else if (a == "--script") {
            if (!parseScript(value(), script)) {
                std::fprintf(stderr, "zor-sim-sensor: --script takes SECONDS:X,Y,Z[;...]\n");
                return 2;
            }
        } else if (a == "--loop") {
            loop = true;
        } else if (a == "--types") {
            opt.types = value();
        } else if (a == "--silent") {
            opt.silent = true;
        } else {
            std::fprintf(stderr, "zor-sim-sensor: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    // The handlers only set g_stop, so main returns normally and the sensor's destructor removes
    // the link and the folder.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    zorsim::SerialSensor sensor(opt);
    if (!sensor.ok()) {
        std::fprintf(stderr, "zor-sim-sensor: %s\n", sensor.error().c_str());
        return 1;
    }
    // A script, when given, takes precedence over --turn.
    if (!script.empty())
        sensor.setRateScript(script, loop);
    else
        sensor.setRate(zorsim::rateCounts(turn[0]), zorsim::rateCounts(turn[1]), zorsim::rateCounts(turn[2]));

    // Printed first and flushed, so a caller reading stdout gets the pattern before any command
    // lines.
    std::printf("ZOR_COM_PORT_PATH=%s\n", sensor.pattern().c_str());
    std::printf("port %d: %s -> %s\n", sensor.port(), sensor.path().c_str(), sensor.slavePath().c_str());
    std::fflush(stdout);

    size_t shown = 0;
    while (!g_stop) {
        // The 200 ms timeout lets the loop notice g_stop. Each pass prints only commands past
        // "shown".
        sensor.waitCommands(shown + 1, 200);
        auto cmds = sensor.commands();
        for (; shown < cmds.size(); ++shown) {
            const auto& c = cmds[shown];
            std::printf("%.3f s: command %02X %02X %02X %02X %02X%s\n", c.time, c.bytes[0], c.bytes[1], c.bytes[2],
                        c.bytes[3], c.bytes[4], c.applied ? " (rate applied)" : "");
            if (c.applied)
                std::printf("output rate %d Hz\n", sensor.outputRate());
        }
        std::fflush(stdout);
    }
    return 0;
}
