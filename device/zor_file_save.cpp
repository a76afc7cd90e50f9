// Saving a whole settings file safely: the sections go to a temporary file
// beside the target, which replaces the target only when all were written.
#include "zor_file.h"
#include "zor_sync.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes the temporary file a failed save made; one that stays is reported.
void remove_temporary(const std::string& tmp, zor_save_report* report)
{
    if (unlink(tmp.c_str()) == 0 || errno == ENOENT)
        return;
    const int error = errno;
    fprintf(stderr, "Error: could not remove %s: %s\n", tmp.c_str(), strerror(error));
    if (report != nullptr) {
        report->left_error = error;
        snprintf(report->left, sizeof report->left, "%s", tmp.c_str());
    }
}

} // namespace

extern "C" int zor_save_settings_file(const char* path, int model, const zor_control* control,
                                      const zor_setup* setup, const zor_inputs* inputs,
                                      const zor_presets* presets, const zor_calibration* calibration)
{
    return zor_save_settings_file_report(path, model, control, setup, inputs, presets, calibration, nullptr);
}

extern "C" int zor_save_settings_file_report(const char* path, int model, const zor_control* control,
                                             const zor_setup* setup, const zor_inputs* inputs,
                                             const zor_presets* presets, const zor_calibration* calibration,
                                             zor_save_report* report)
{
    if (report != nullptr)
        memset(report, 0, sizeof *report);
    if (path == nullptr || path[0] == '\0')
        return 4;
    // The first failure is the one reported: its status and its call's errno.
    int status = 0, error = 0;
    const auto failed = [&](int s, int e) {
        if (status == 0) {
            status = s;
            error = e;
        }
    };
    std::string tmp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(&tmp[0]);
    if (fd < 0) {
        error = errno;
        fprintf(stderr, "Error: could not open %s for writing.\n", path);
        if (report != nullptr)
            report->error = error;
        return 1;
    }
    // The temporary file is private; give it the mode a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* f = fdopen(fd, "w");
    if (f == nullptr) {
        error = errno;
        close(fd);
        remove_temporary(tmp, report);
        if (report != nullptr)
            report->error = error;
        return 1;
    }
    // Sections in file order, stopping at the first that fails: on a write of
    // the stream (errno tells which error), or on a record it cannot hold.
    int section = zor_save_version(f, model);
    if (section == 0 && control != nullptr)
        section = zor_save_control(control, f);
    if (section == 0 && setup != nullptr)
        section = zor_save_setup(setup, f, model);
    if (section == 0 && inputs != nullptr)
        section = zor_save_inputs(inputs, f, model);
    if (section == 0 && presets != nullptr)
        section = zor_save_presets(presets, f);
    if (section == 0 && calibration != nullptr)
        section = zor_save_calibration(calibration, f);
    if (section != 0)
        failed(section, ferror(f) ? errno : 0);
    if (fflush(f) != 0 || fsync(fileno(f)) != 0)
        failed(1, errno);
    if (fclose(f) != 0)
        failed(1, errno);
    if (status == 0 && rename(tmp.c_str(), path) != 0)
        failed(1, errno);
    if (status != 0) {
        remove_temporary(tmp, report);
        if (report != nullptr)
            report->error = error;
        return status;
    }
    // The new file is in place; only the folder's flush makes that last.
    if (zor_sync_folder_of(path) != 0) {
        if (report != nullptr) {
            report->error = errno;
            report->replaced = 1;
        }
        return 1;
    }
    return 0;
}
