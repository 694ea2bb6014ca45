// tormel_bench: records the workloads through the library, the ffmpeg
// command and the encoder alone, interleaved, each recording in a child
// process, and prints medians, ratios and peak memory; then the raw writing
// speed against memcpy, the time FFwFileName takes for a table of rates and
// the peak memory of a long uncompressed recording against a short one;
// then, for the compressed workloads, bytes and PSNR of one encoder against
// parallel encoders, H.264 compared at equal PSNR.
//
//   tormel_bench [--runs N] [--workloads W1,W3,...] [--dir FOLDER]
//                [--no-rates] [--no-memory] [--no-quality] [--encoders 0,2,4]
//   tormel_bench --parallel [--runs N] [--workloads W1,W6] [--dir FOLDER]
//                (only the parallel encoders' table: H.264, textured and
//                smooth pictures)
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "bench.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

using namespace bench;

namespace {

// Runs as parent or as child, depending on whether the first argument is "--child". The parent
// parses the options, makes a temporary folder and prints the tables; for each measurement it
// starts this program again through RunChild and parses the line of numbers the child prints.
// Child does a single measurement named by its first argument and reports on standard output, so
// the order of the printed fields is a contract between the two sides. Recorded files are read
// back for PSNR before they are removed, and the folder must be empty again when main removes it.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count takes the mean of the middle two: 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5. No
    // values give 0.
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The field order must match Parse here and the reading in the parallel table's Record. The
// precision of 9 digits affects only the seconds; the other fields are integers.
std::string Report(const Measure &M) {
    std::ostringstream s;
    s.precision(9);
    s << M.seconds << " " << M.bytes << " " << M.commandRssKb << " " << M.inFlight << "\n";
    return s.str();
}

// Fields missing at the end of Text keep their zero defaults.
Measure Parse(const std::string &Text) {
    Measure m;
    std::istringstream s(Text);
    s >> m.seconds >> m.bytes >> m.commandRssKb >> m.inFlight;
    return m;
}

// The child side: one recording, or one of the extra measurements.
int Child(const std::vector<std::string> &Args) {
    av_log_set_level(AV_LOG_FATAL);  // the host's choice: keeps the tables readable
    // The "--child" word is already stripped, so index 0 is the kind of measurement. A missing
    // argument makes at() throw, which nothing here catches: the child dies and RunChild in the
    // parent reports the failure.
    const std::string &what = Args.at(0);
    if (what == "rates") {
        // FFwFileName's time for each rate: open and finish an uncompressed file.
        const double rates[] = {25.0,        29.97,        30000.0 / 1001, 23.976,       59.94,
                                0.5,         0.00001,      1234.5678,      99999.99,     1234567.891,
                                1000000.5,   123456789.25, 1073741823.5,   2147483646.5, 2147483647.0,
                                1e300};
        // Widens the path one byte to one UTF-16 unit, which fits ASCII names.
        const std::u16string name(Args.at(1).begin(), Args.at(1).end());
        for (double rate : rates) {
            std::vector<double> times;
            bool opened = false;
            for (int i = 0; i < 7; ++i) {
                const double t0 = Now();
                // The timed span covers opening and finishing together, and FFWriteFile is called
                // even when the open was refused. The flag keeps the result of the last of the
                // seven tries.
                opened = FFwFileName(name.c_str(), 480, 640, rate, false);
                FFWriteFile();
                times.push_back(Now() - t0);
            }
            // 17 significant digits let the parent read back exactly the same double.
            std::printf("%.17g %.9f %d\n", rate, Median(times), opened ? 1 : 0);
        }
        return 0;
    }
    if (what == "memcpy") {
        // Copying Bytes from one buffer into another, both already in memory.
        const size_t total = static_cast<size_t>(std::atoll(Args.at(1).c_str()));
        // Filling both buffers first brings their pages into memory, so the timed copies don't pay
        // for page faults.
        std::vector<uint8_t> from(total, 1), to(total, 2);
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            const double t0 = Now();
            std::memcpy(to.data(), from.data(), total);
            times.push_back(Now() - t0);
        }
        // Printing a byte of the target keeps the copies from being optimised away; the parent's
        // atof reads only the time before it.
        std::printf("%.9f %d\n", Median(times), to[total / 2]);
        return 0;
    }
    // From here on the second argument is a workload id. An unknown id, like an unknown kind
    // below, returns 1, which ends the parent too.
    const Workload *w = FindWorkload(Args.at(1));
    if (!w) return 1;
    if (what == "psnr") {
        const Quality q = FileQuality(*w, Args.at(2));
        std::printf("%.4f %.6f\n", q.psnr, q.ssim);
        return 0;
    }
    Measure m;
    // The optional fourth argument replaces the workload's picture count; MeasureMemory uses it to
    // record the same workload at two lengths.
    if (what == "lib")
        m = RecordWithLibrary(*w, Args.at(2), Args.size() > 3 ? std::atoi(Args[3].c_str()) : w->pictures);
    else if (what == "rgb")
        m = RecordWithRecorder(*w, Args.at(2), TORMEL_RGB24, RecorderOptions(*w));
    else if (what == "rgba")
        m = RecordWithRecorder(*w, Args.at(2), TORMEL_RGBA, RecorderOptions(*w));
    else if (what == "ffmpeg")
        m = RecordWithFfmpeg(*w, Args.at(2), Args.size() > 3 ? Args[3] : "", Args.size() > 4 ? Args[4] : "");
    else if (what == "options")
        m = RecordWithRecorder(*w, Args.at(2), TORMEL_BGR24, Args.at(3));
    else if (what == "ceiling")
        m = RecordWithEncoderAlone(*w, Args.at(2));
    else
        return 1;
    std::fputs(Report(m).c_str(), stdout);
    return 0;
}

// One variant's results over the repeats: times and memory keep a value per run for the median,
// bytes is overwritten by each run, and psnr comes from the first run only.
struct Sample {
    std::vector<double> seconds;
    std::vector<double> rssKb;
    int64_t bytes = 0;
    double psnr = 0;
};

// The child prints PSNR and SSIM; atof stops at the space between them, so only the PSNR is taken.
double PsnrOf(const Workload &W, const std::string &Path) {
    long rss = 0;
    return std::atof(RunChild({"--child", "psnr", W.id, Path}, rss).c_str());
}

// Prefers the memory-backed folder, so that disk speed weighs less on the recording times. An
// empty TMPDIR counts as unset.
std::string DefaultFolder() {
    if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char *t = getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// Counts the cores in this process's affinity mask, which can be fewer than the machine has
// online; falls back to 1 when the mask cannot be read.
int CoresAvailable() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The repeats are the outer loop and the variants the inner one, so a slow spell of the machine is
// spread over the variants instead of falling on one of them.
void MeasureWorkloads(const std::vector<const Workload *> &Chosen, int Runs, const std::string &Dir) {
    std::printf("\nRecordings (median of %d interleaved runs: library through the five exports (BGR24),\n"
                "the recorder interface with RGB24 and RGBA pictures, ffmpeg command, encoder alone)\n",
                Runs);
    std::printf("%-4s %-10s %5s | %9s %9s %9s %9s %9s | %8s %8s %8s %8s | %20s | %26s | %17s\n", "id", "size", "pics",
                "lib fps", "rgb", "rgba", "ffmpeg", "ceiling", "lib/ffm", "lib/ceil", "rgb/lib", "rgba/lib",
                "peak RSS MiB l/f/c", "file KiB l/f/c", "PSNR dB l/f/c");
    for (const Workload *w : Chosen) {
        const char *variants[] = {"lib", "rgb", "rgba", "ffmpeg", "ceiling"};
        std::map<std::string, Sample> samples;
        for (int r = 0; r < Runs; ++r) {
            for (const char *v : variants) {
                const std::string path = Dir + "/" + w->id + "-" + v + w->ext;
                long rss = 0;
                const Measure m = Parse(RunChild({"--child", v, w->id, path}, rss));
                // The map entry is created on a variant's first run and extended by the later
                // ones.
                Sample &s = samples[v];
                s.seconds.push_back(m.seconds);
                // The ffmpeg command's own process, not the one feeding it.
                s.rssKb.push_back(static_cast<double>(std::string(v) == "ffmpeg" ? m.commandRssKb : rss));
                s.bytes = m.bytes;
                // Must come before the unlink below, as it decodes the file just written.
                if (r == 0 && w->compressed && v[0] != 'r') s.psnr = PsnrOf(*w, path);  // not rgb, rgba: the same pictures
                unlink(path.c_str());
            }
        }
        // Speed comes from the median time: 300 pictures in a median of 2 s is 150 fps.
        auto fps = [&](const char *v) { return w->pictures / Median(samples[v].seconds); };
        auto mib = [&](const char *v) { return Median(samples[v].rssKb) / 1024; };
        // The dash stays in the PSNR column for uncompressed workloads, which are not compared.
        char size[32], rss[64], bytes[64], psnr[64] = "-";
        std::snprintf(size, sizeof size, "%dx%d", w->width, w->height);
        std::snprintf(rss, sizeof rss, "%.0f/%.0f/%.0f", mib("lib"), mib("ffmpeg"), mib("ceiling"));
        std::snprintf(bytes, sizeof bytes, "%lld/%lld/%lld", static_cast<long long>(samples["lib"].bytes / 1024),
                      static_cast<long long>(samples["ffmpeg"].bytes / 1024),
                      static_cast<long long>(samples["ceiling"].bytes / 1024));
        if (w->compressed)
            std::snprintf(psnr, sizeof psnr, "%.2f/%.2f/%.2f", samples["lib"].psnr, samples["ffmpeg"].psnr,
                          samples["ceiling"].psnr);
        std::printf("%-4s %-10s %5d | %9.1f %9.1f %9.1f %9.1f %9.1f | %8.2f %8.2f %8.2f %8.2f | %20s | %26s | %17s\n",
                    w->id.c_str(), size, w->pictures, fps("lib"), fps("rgb"), fps("rgba"), fps("ffmpeg"),
                    fps("ceiling"), fps("lib") / fps("ffmpeg"), fps("lib") / fps("ceiling"), fps("rgb") / fps("lib"),
                    fps("rgba") / fps("lib"), rss, bytes, psnr);
        if (!w->compressed) {
            // Writing raw pictures against copying the same bytes in memory,
            // in a child too: this process stays small, as its peak memory
            // counts in its children's (they start inside it).
            const int64_t total = samples["lib"].bytes;
            long rss = 0;
            const double copySeconds = std::atof(RunChild({"--child", "memcpy", std::to_string(total)}, rss).c_str());
            // Both rates use the size of the library's file, so they cover the same number of
            // bytes. 900,000,000 bytes in 0.5 s is 1.8 GB/s, in decimal units.
            const double lib = total / Median(samples["lib"].seconds), copy = total / copySeconds;
            std::printf("     %s writes %.2f GB/s; memcpy of the same %.0f MB: %.2f GB/s (library at %.0f%%)\n",
                        w->id.c_str(), lib / 1e9, total / 1e6, copy / 1e9, 100 * lib / copy);
        }
        // Shows the finished row at once even when the output goes to a pipe or file.
        std::fflush(stdout);
    }
}

void MeasureRates(const std::string &Dir) {
    std::printf("\nFFwFileName and FFWriteFile for one rate (uncompressed 640x480, median of 7)\n");
    long rss = 0;
    std::istringstream lines(RunChild({"--child", "rates", Dir + "/rates.avi"}, rss));
    // The one file is reused for all rates, so a single removal is enough.
    unlink((Dir + "/rates.avi").c_str());
    double rate, seconds;
    int opened;
    // Stops at the end of the child's text, or at the first line that doesn't parse.
    while (lines >> rate >> seconds >> opened)
        std::printf("  %-22.17g %8.3f ms  %s\n", rate, seconds * 1e3, opened ? "opened" : "refused");
}

// Records W0, which main keeps out of the other tables, at two lengths a factor of ten apart. A
// recorder that held on to its pictures would show up as a large percentage: 40 MiB against 44 MiB
// prints +10.0%. Writing to /dev/null leaves nothing to remove.
void MeasureMemory() {
    std::printf("\nPeak memory of uncompressed 640x480 recordings (written to /dev/null, median of 3)\n");
    std::vector<double> small, large;
    for (int i = 0; i < 3; ++i) {
        long rss = 0;
        RunChild({"--child", "lib", "W0", "/dev/null", "2000"}, rss);
        small.push_back(static_cast<double>(rss));
        RunChild({"--child", "lib", "W0", "/dev/null", "20000"}, rss);
        large.push_back(static_cast<double>(rss));
    }
    const double s = Median(small), l = Median(large);
    std::printf("  2000 pictures: %.1f MiB   20000 pictures: %.1f MiB   (%+.1f%%)\n", s / 1024, l / 1024,
                100 * (l - s) / s);
}

// One recording's cost and quality. RecordPoint fills it by position, so the order of the fields
// matters.
struct Point {
    double seconds, psnr;
    int64_t bytes;
    long rssKb;
};

// The file name doesn't depend on Options, so calls for one workload must run one after another;
// each removes its file before returning.
Point RecordPoint(const Workload &W, const std::string &Dir, const std::string &Options) {
    const std::string path = Dir + "/" + W.id + "-quality" + W.ext;
    long rss = 0;
    const Measure m = Parse(RunChild({"--child", "options", W.id, path, Options}, rss));
    // The initialisers run from left to right and finish before the unlink, so the PSNR is read
    // while the file exists.
    Point p{m.seconds, PsnrOf(W, path), m.bytes, rss};
    unlink(path.c_str());
    return p;
}

// Bytes one encoder would need for Psnr, on the line through A and B in
// (PSNR, log bytes).
double BytesAt(double Psnr, const Point &A, const Point &B) {
    // With A at 46 dB and 4000 bytes and B at 44 dB and 1000 bytes, 45 dB gives t = 0.5 and the
    // geometric mean, 2000 bytes. A Psnr outside the two points is extrapolated on the same line.
    // A and B must differ in PSNR.
    const double t = (Psnr - A.psnr) / (B.psnr - A.psnr);
    return std::exp(std::log(static_cast<double>(A.bytes)) +
                    t * (std::log(static_cast<double>(B.bytes)) - std::log(static_cast<double>(A.bytes))));
}

void MeasureQuality(const std::vector<const Workload *> &Chosen, const std::string &Dir,
                    const std::vector<std::string> &Encoders) {
    std::printf("\nOne encoder against parallel ones (one recording each; encoders=0 is the library's choice)\n");
    std::printf("%-4s %-28s | %8s %9s %9s %9s | %s\n", "id", "options", "seconds", "KiB", "PSNR dB", "RSS MiB",
                "bytes at the same PSNR as one encoder (crf 15..17)");
    for (const Workload *w : Chosen) {
        if (!w->compressed) continue;
        // The file extension decides which workloads get the crf sweep; the other compressed ones
        // get plain differences against one encoder.
        const bool h264 = w->ext == ".mp4";
        auto show = [&](const std::string &Options, const Point &P, const std::string &Note) {
            std::printf("%-4s %-28s | %8.2f %9lld %9.3f %9.0f | %s\n", w->id.c_str(), Options.c_str(), P.seconds,
                        static_cast<long long>(P.bytes / 1024), P.psnr, P.rssKb / 1024.0, Note.c_str());
            std::fflush(stdout);
        };
        // Stay zero for workloads other than H.264, where nothing reads them.
        Point lo{}, hi{};
        if (h264) {
            lo = RecordPoint(*w, Dir, "encoders=1:crf=15");
            show("encoders=1:crf=15", lo, "");
        }
        // The reference for speed in every row below, and for bytes and PSNR where there is no
        // sweep.
        const Point one = RecordPoint(*w, Dir, "encoders=1");
        show("encoders=1", one, "");
        if (h264) {
            hi = RecordPoint(*w, Dir, "encoders=1:crf=17");
            show("encoders=1:crf=17", hi, "");
        }
        for (const std::string &k : Encoders) {
            const std::string options = "encoders=" + k;
            const Point p = RecordPoint(*w, Dir, options);
            char note[96] = "";
            // Compares with the bytes one encoder would need at this row's own PSNR: 2,100,000
            // against an interpolated 2,000,000 prints +5.0%. The speed is a ratio of times, so 10
            // s for one encoder and 4 s here is 2.50x.
            if (h264)
                std::snprintf(note, sizeof note, "%+.1f%% (%.2fx one encoder's speed)",
                              100 * (p.bytes / BytesAt(p.psnr, lo, hi) - 1), one.seconds / p.seconds);
            else
                std::snprintf(note, sizeof note, "bytes %+.1f%%, PSNR %+.2f dB, %.2fx one encoder's speed",
                              100.0 * (static_cast<double>(p.bytes) / static_cast<double>(one.bytes) - 1),
                              p.psnr - one.psnr, one.seconds / p.seconds);
            show(options, p, note);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Has to come before the option parsing, which would reject "--child" with the usage text, and
    // before the folder is made, as children write to the paths they are given.
    if (!args.empty() && args[0] == "--child") return Child(std::vector<std::string>(args.begin() + 1, args.end()));

    int runs = 5;
    std::string dir = DefaultFolder(), only;
    bool rates = true, memory = true, quality = true, parallel = false;
    std::vector<std::string> encoders = {"0"};
    for (size_t i = 0; i < args.size(); ++i) {
        // Text that isn't a number becomes 0 and is raised to 1, so the medians have at least one
        // value. An option that needs a value but comes last fails the size test and falls through
        // to the usage message.
        if (args[i] == "--runs" && i + 1 < args.size()) runs = std::max(1, std::atoi(args[++i].c_str()));
        else if (args[i] == "--workloads" && i + 1 < args.size()) only = "," + args[++i] + ",";
        else if (args[i] == "--dir" && i + 1 < args.size()) dir = args[++i];
        else if (args[i] == "--no-rates") rates = false;
        else if (args[i] == "--no-memory") memory = false;
        else if (args[i] == "--no-quality") quality = false;
        else if (args[i] == "--parallel") parallel = true;
        else if (args[i] == "--encoders" && i + 1 < args.size()) {
            // The given list replaces the default "0" rather than adding to it.
            encoders.clear();
            std::istringstream list(args[++i]);
            for (std::string k; std::getline(list, k, ',');) encoders.push_back(k);
        }
        else {
            std::fprintf(stderr, "usage: tormel_bench [--parallel] [--runs N] [--workloads W1,W3] [--dir FOLDER] [--no-rates] [--no-memory] [--no-quality] [--encoders 0,2,4]\n");
            return 2;
        }
    }
    // The commas around both the list and the id make the match exact: ",W1," is not found in
    // ",W10,W3,". Ids that match no workload are ignored. The pointers refer to the list that
    // Workloads returns by reference, so it has to outlive the tables.
    std::vector<const Workload *> chosen;
    for (const Workload &w : Workloads())
        if (w.id != "W0" && (only.empty() || only.find("," + w.id + ",") != std::string::npos)) chosen.push_back(&w);

    std::string folder = dir + "/tormel-bench-XXXXXX";
    // mkdtemp replaces the six X characters in place, so folder holds the real name afterwards.
    if (!mkdtemp(&folder[0])) {
        std::fprintf(stderr, "tormel_bench: cannot create a folder in %s\n", dir.c_str());
        return 1;
    }
    // The version is packed as major, minor and micro, with 8 bits for each of the last two:
    // 0x010203 prints as 1.2.3.
    const unsigned v = avcodec_version();
    std::printf("tormel_bench: %d cores available to this process (%ld online), libavcodec %u.%u.%u\n",
                CoresAvailable(), sysconf(_SC_NPROCESSORS_ONLN), v >> 16, (v >> 8) & 255, v & 255);
    // This mode prints its one table and returns, so the switches for the other tables and the
    // encoder list have no effect on it.
    if (parallel) {
        MeasureParallel(chosen, runs, folder);
        rmdir(folder.c_str());
        return 0;
    }
    MeasureWorkloads(chosen, runs, folder);
    if (rates) MeasureRates(folder);
    if (memory) MeasureMemory();
    if (quality) MeasureQuality(chosen, folder, encoders);
    // rmdir removes only an empty folder, which is why the measuring functions unlink their own
    // files.
    rmdir(folder.c_str());
    return 0;
}
