// The geometry of the recorder interface: the size option's fitting and
// where a scaled picture lies, for hosts that size pictures themselves.
#include <string>

#include "failure.h"
#include "geometry.h"
#include "tormel/recorder.h"

using namespace tormel;

namespace {

// Records Why as the thread's last error and hands back the matching code, so a refusal is one
// return statement.
int Refused(const std::string &Why) {
    SetLastError(TORMEL_E_ARGUMENT, Why);
    return TORMEL_E_ARGUMENT;
}

}  // namespace

extern "C" {

TORMEL_API int tormel_fit_size(int32_t in_width, int32_t in_height, int32_t width, int32_t height,
                               int32_t *out_width, int32_t *out_height) {
    if (!out_width || !out_height) return Refused("the place for the size is NULL");
    // FitSize writes to locals, and an empty string from it means success: a refused call leaves
    // the caller's two results untouched.
    int32_t w = 0, h = 0;
    const std::string problem = FitSize(in_width, in_height, width, height, w, h);
    if (!problem.empty()) return Refused(problem);
    *out_width = w;
    *out_height = h;
    ClearLastError();
    return TORMEL_OK;
}

TORMEL_API int tormel_fit_area(int32_t in_width, int32_t in_height, int32_t width, int32_t height,
                               tormel_area *area) {
    if (!area) return Refused("the place for the area is NULL");
    // One zero or negative side is enough to refuse, before FitInto runs and with *area unchanged:
    // 640x0 into 320x240 leaves "the sizes 640x0 and 320x240 are not both positive".
    if (in_width <= 0 || in_height <= 0 || width <= 0 || height <= 0)
        return Refused("the sizes " + std::to_string(in_width) + "x" + std::to_string(in_height) + " and " +
                       std::to_string(width) + "x" + std::to_string(height) + " are not both positive");
    const FitArea a = FitInto(in_width, in_height, width, height);
    *area = {a.x, a.y, a.width, a.height};
    // Wipes what an earlier failed call on this thread left.
    ClearLastError();
    return TORMEL_OK;
}

}  // extern "C"
