// tormel_convertir_timing: the time the frame-rate approximation takes for a
// table of rates, at the precision the library opens files with. Linked with
// the static library, which reaches the internal routine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "rational.h"

int main() {
    const double rates[] = {25.0,      29.97,        30000.0 / 1001, 23.976,       59.94,        0.5,
                            0.00001,   1234.5678,    99999.99,       1234567.891,  1000000.5,    123456789.25,
                            1073741823.5, 2147483646.5, 2147483647.0, 1e300};
    std::printf("Convertir(rate, 1e-6): median of 101 calls\n");
    for (double rate : rates) {
        std::vector<double> times;
        AVRational r{0, 0};
        bool overflow = false;
        for (int i = 0; i < 101; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            try {
                r = tormel::Convertir(rate, 0.000001);
            } catch (const tormel::EOverflow &) {
                overflow = true;
            }
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        std::nth_element(times.begin(), times.begin() + 50, times.end());
        char fraction[40];
        if (overflow)
            std::snprintf(fraction, sizeof fraction, "overflow");
        else
            std::snprintf(fraction, sizeof fraction, "%d/%d", r.num, r.den);
        std::printf("  %-22.17g %-24s %8.2f us\n", rate, fraction, times[50] * 1e6);
    }
    return 0;
}
