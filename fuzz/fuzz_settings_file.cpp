// Settings files: the version reader and every section loader for each model
// and an unknown one (calibrations converted between models both ways). What
// loaded validates unchanged; for one known model (chosen by the input's
// size) it saves, loads again and saves to the same text.
#include "fuzz_support.h"

#include <cstring>

using namespace zorfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = write_file("input.zor", data, size);
    int format = 0, file_model = 0;
    if (zor_load_file_version(&format, &file_model, path.c_str()) != 0)
        return 0;
    const int round_trip_model = kModels[size % 5];
    for (int model : kModels) {
        Settings s;
        std::memset(&s, 0, sizeof s);
        unsigned loaded = 0;
        load_settings(path, model, &s, &loaded);
        ZOR_FUZZ_CHECK(settings_valid(s, model, loaded));
        if (loaded != 0 && model == round_trip_model)
            check_saves_and_settles(s, model, loaded, "loaded");
    }
    return 0;
}
