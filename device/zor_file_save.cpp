// Saving a whole settings file safely: the sections go to a temporary file
// beside the target, which replaces the target only when all were written.
#include "zor_file.h"
#include "zor_sync.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int zor_save_settings_file(const char* path, int model, const zor_control* control,
                                      const zor_setup* setup, const zor_inputs* inputs,
                                      const zor_presets* presets, const zor_calibration* calibration)
{
    if (path == nullptr || path[0] == '\0')
        return 4;
    std::string tmp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(&tmp[0]);
    if (fd < 0) {
        fprintf(stderr, "Error: could not open %s for writing.\n", path);
        return 1;
    }
    // The temporary file is private; give it the mode a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* f = fdopen(fd, "w");
    if (f == nullptr) {
        close(fd);
        unlink(tmp.c_str());
        return 1;
    }
    // Sections in file order, stopping at the first that fails.
    int status = zor_save_version(f, model);
    if (status == 0 && control != nullptr)
        status = zor_save_control(control, f);
    if (status == 0 && setup != nullptr)
        status = zor_save_setup(setup, f, model);
    if (status == 0 && inputs != nullptr)
        status = zor_save_inputs(inputs, f, model);
    if (status == 0 && presets != nullptr)
        status = zor_save_presets(presets, f);
    if (status == 0 && calibration != nullptr)
        status = zor_save_calibration(calibration, f);
    if (fflush(f) != 0 || fsync(fileno(f)) != 0)
        status = status ? status : 1;
    if (fclose(f) != 0)
        status = status ? status : 1;
    if (status == 0 && rename(tmp.c_str(), path) != 0)
        status = 1;
    if (status != 0) {
        unlink(tmp.c_str());
        return status;
    }
    // The new file is in place; only the folder's flush makes that last.
    return zor_sync_folder_of(path) == 0 ? 0 : 1;
}
