// The parallel encoders against the ffmpeg command and one encoder: for each
// H.264 workload, the library's choice of encoders, one encoder and the
// command, interleaved in every repeat (so that a load on the machine hits
// them alike), each in a child process; bytes compared at equal PSNR on the
// line through a crf sweep (15, 16, 17) of the one encoder; and the limit:
// one single-threaded x264 per core. The command converts the pictures with
// its own swscale, as the PSNR's reference does, and the library with its
// own converter (BT.709 from 1280 wide on): their PSNR differ by that, and
// its bytes are not compared at equal PSNR.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "bench.h"

namespace bench {

namespace {

double MedianOf(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    const size_t n = V.size();
    return n == 0 ? 0 : n % 2 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2;
}

struct Point {
    double seconds = 0, psnr = 0, ssim = 0, rssKb = 0;
    int64_t bytes = 0, inFlight = 0;
};

// One recording in a child: "options" (the recorder interface with Extra
// as its options) or "ffmpeg" (with Extra as its crf, x264 tuned for SSIM
// as the recorder interface tunes it); the file's quality read back from
// it.
Point Record(const Workload &W, const std::string &Dir, const std::string &Kind, const std::string &Extra) {
    const std::string path = Dir + "/" + W.id + "-parallel" + W.ext;
    long rss = 0;
    std::vector<std::string> args = {"--child", Kind, W.id, path, Extra};
    if (Kind == "ffmpeg") args.push_back("ssim");
    std::istringstream out(RunChild(args, rss));
    Point p;
    long commandRss = 0;
    out >> p.seconds >> p.bytes >> commandRss >> p.inFlight;
    p.rssKb = static_cast<double>(Kind == "ffmpeg" ? commandRss : rss);
    long ignored = 0;
    std::istringstream q(RunChild({"--child", "psnr", W.id, path}, ignored));
    q >> p.psnr >> p.ssim;
    unlink(path.c_str());
    return p;
}

// The bytes the sweep (three points of increasing crf) would need for Psnr,
// on the line in (PSNR, log bytes) through the two nearest points.
double BytesAt(double Psnr, const Point Sweep[3]) {
    const Point &a = Psnr >= Sweep[1].psnr ? Sweep[0] : Sweep[1];
    const Point &b = Psnr >= Sweep[1].psnr ? Sweep[1] : Sweep[2];
    if (a.psnr == b.psnr) return static_cast<double>(a.bytes);
    const double t = (Psnr - a.psnr) / (b.psnr - a.psnr);
    const double la = std::log(static_cast<double>(a.bytes)), lb = std::log(static_cast<double>(b.bytes));
    return std::exp(la + t * (lb - la));
}

int Cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

}  // namespace

void MeasureParallel(const std::vector<const Workload *> &Chosen, int Runs, const std::string &Dir) {
    // The five exports' H.264 settings, through the recorder interface (its
    // SSIM tuning stays, the command is given it too).
    const std::string settings = "preset=slow:crf=16:g=12";
    std::printf("\nParallel encoders on %d cores (%s; median of %d interleaved runs)\n"
                "  lib: the library's choice; one: encoders=1; ffm: the ffmpeg command; limit: one single-threaded\n"
                "  x264 per core (the host's work in its process too). Bytes at equal PSNR against one encoder's\n"
                "  crf 15..17; mem: peak memory against the command's.\n",
                Cores(), settings.c_str(), Runs);
    std::printf("%-4s %-9s %-7s | %7s %7s %7s %7s | %7s %7s %7s | %8s %7s | %20s | %20s | %14s | %9s\n", "id", "size",
                "set", "lib fps", "one", "ffm", "limit", "lib/ffm", "lib/one", "lim/ffm", "B vs one", "mem l/f",
                "PSNR l/o/f", "SSIM l/o/f", "RSS MiB l/o/f", "in flight");
    for (const Workload *w : Chosen) {
        if (!w->compressed || w->ext != ".mp4") continue;
        std::map<std::string, std::vector<double>> seconds, rss;
        Point lib, one[3], ffm, single;
        int64_t inFlight = 0;
        for (int r = 0; r < Runs; ++r) {
            // The library, one encoder and the command at crf 16 in every
            // run, each run in another order (the first of a run was up to
            // a fifth slower in some runs); the sweeps' other points and the
            // limit once.
            Point l, o, f;
            for (int k = 0; k < 3; ++k) {
                switch ((r + k) % 3) {
                    case 0: l = Record(*w, Dir, "options", settings); break;
                    case 1: o = Record(*w, Dir, "options", settings + ":encoders=1"); break;
                    default: f = Record(*w, Dir, "ffmpeg", "16"); break;
                }
            }
            seconds["lib"].push_back(l.seconds);
            seconds["one"].push_back(o.seconds);
            seconds["ffm"].push_back(f.seconds);
            rss["lib"].push_back(l.rssKb);
            rss["one"].push_back(o.rssKb);
            rss["ffm"].push_back(f.rssKb);
            inFlight = std::max(inFlight, l.inFlight);
            if (r == 0) {
                lib = l;
                one[1] = o;
                ffm = f;
                one[0] = Record(*w, Dir, "options", "preset=slow:crf=15:g=12:encoders=1");
                one[2] = Record(*w, Dir, "options", "preset=slow:crf=17:g=12:encoders=1");
                single = Record(*w, Dir, "options", settings + ":encoders=1:threads=1");
            }
        }
        const double fps = w->pictures / MedianOf(seconds["lib"]), fpsOne = w->pictures / MedianOf(seconds["one"]),
                     fpsFfm = w->pictures / MedianOf(seconds["ffm"]), limit = Cores() * w->pictures / single.seconds;
        char size[32], psnr[64], ssim[64], mem[64];
        std::snprintf(size, sizeof size, "%dx%d", w->width, w->height);
        std::snprintf(psnr, sizeof psnr, "%.2f/%.2f/%.2f", lib.psnr, one[1].psnr, ffm.psnr);
        std::snprintf(ssim, sizeof ssim, "%.4f/%.4f/%.4f", lib.ssim, one[1].ssim, ffm.ssim);
        std::snprintf(mem, sizeof mem, "%.0f/%.0f/%.0f", MedianOf(rss["lib"]) / 1024, MedianOf(rss["one"]) / 1024,
                      MedianOf(rss["ffm"]) / 1024);
        std::printf("%-4s %-9s %-7s | %7.1f %7.1f %7.1f %7.1f | %7.2f %7.2f %7.2f | %+7.1f%% %7.2f | %20s | %20s | "
                    "%14s | %9lld\n",
                    w->id.c_str(), size, w->smooth ? "smooth" : "texture", fps, fpsOne, fpsFfm, limit, fps / fpsFfm,
                    fps / fpsOne, limit / fpsFfm, 100 * (lib.bytes / BytesAt(lib.psnr, one) - 1),
                    MedianOf(rss["lib"]) / MedianOf(rss["ffm"]), psnr, ssim, mem,
                    static_cast<long long>(inFlight));
        std::fflush(stdout);
    }
}

}  // namespace bench
