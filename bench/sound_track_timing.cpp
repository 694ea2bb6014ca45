// tormel_sound_track_timing: a timelapse with and without music. The same
// pictures (a moving gradient) are recorded through the recorder interface
// as H.264 in MP4, once alone and once over a sound track encoded to AAC
// from a file: the track is read and encoded on its own thread, so the
// pictures should take about as long either way.
//
//   tormel_sound_track_timing [--pictures N] [--size WxH] [--audio FILE] [--dir FOLDER]
//
// Without --audio the music is a stereo WAV of the pictures' length
// (a chord), written into FOLDER (default the current one) first. Prints
// the best of 3 rounds per case: seconds, pictures per second, and the
// process's CPU seconds (less noisy on a shared machine).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "tormel/recorder.h"

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuSeconds() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Put(FILE *F, uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) std::fputc(static_cast<int>((V >> (8 * i)) & 0xff), F);
}

// A 16-bit stereo WAV of Seconds at 44.1 kHz.
bool WriteMusic(const std::string &Path, double Seconds) {
    FILE *f = std::fopen(Path.c_str(), "wb");
    if (!f) return false;
    const uint32_t rate = 44100, frames = static_cast<uint32_t>(Seconds * rate), bytes = frames * 4;
    std::fputs("RIFF", f);
    Put(f, 36 + bytes, 4);
    std::fputs("WAVEfmt ", f);
    Put(f, 16, 4), Put(f, 1, 2), Put(f, 2, 2), Put(f, rate, 4), Put(f, rate * 4, 4), Put(f, 4, 2), Put(f, 16, 2);
    std::fputs("data", f);
    Put(f, bytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double left = std::sin(2 * M_PI * 261.6 * t) + std::sin(2 * M_PI * 329.6 * t);
        const double right = std::sin(2 * M_PI * 392.0 * t) + std::sin(2 * M_PI * 523.3 * t);
        Put(f, static_cast<uint16_t>(static_cast<int16_t>(6000 * left)), 2);
        Put(f, static_cast<uint16_t>(static_cast<int16_t>(6000 * right)), 2);
    }
    return std::fclose(f) == 0;
}

// Seconds to record Count pictures of W x H at 30/s with Options; -1 on a
// failure (printed).
double Record(const std::string &Path, int W, int H, int Count, const std::string &Options) {
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
    const double start = Now();
    tormel_recorder *r = nullptr;
    if (tormel_open(&r, Path.c_str(), W, H, 30, 1, Options.c_str()) != 0) {
        std::fprintf(stderr, "open: %s\n", tormel_last_error());
        return -1;
    }
    for (int n = 0; n < Count; ++n) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t *p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
                p[0] = static_cast<uint8_t>(x + 2 * n);
                p[1] = static_cast<uint8_t>(y + n);
                p[2] = static_cast<uint8_t>((x ^ y) + 3 * n);
            }
        if (tormel_write(r, rgb.data(), W * 3, TORMEL_RGB24, W, H, TORMEL_NEXT_FRAME) != 0) {
            std::fprintf(stderr, "write: %s\n", tormel_last_error());
            tormel_free(r);
            return -1;
        }
    }
    const int finished = tormel_finish(r);
    tormel_free(r);
    if (finished != 0) {
        std::fprintf(stderr, "finish: %s\n", tormel_last_error());
        return -1;
    }
    return Now() - start;
}

}  // namespace

int main(int argc, char **argv) {
    int count = 300, w = 1280, h = 720;
    std::string audio, dir = ".";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--pictures")) count = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--size")) std::sscanf(argv[i + 1], "%dx%d", &w, &h);
        else if (!std::strcmp(argv[i], "--audio")) audio = argv[i + 1];
        else if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    }
    if (count <= 0 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "usage: %s [--pictures N] [--size WxH] [--audio FILE] [--dir FOLDER]\n", argv[0]);
        return 2;
    }
    if (audio.empty()) {
        audio = dir + "/timing_music.wav";
        if (!WriteMusic(audio, count / 30.0)) {
            std::fprintf(stderr, "cannot write %s\n", audio.c_str());
            return 1;
        }
    }
    std::printf("timelapse: %d pictures of %dx%d at 30/s (%.1f s), H.264 in MP4, best of 3\n", count, w, h,
                count / 30.0);
    const std::string escaped = [&] {
        std::string out;
        for (char c : audio) {
            if (c == ':' || c == '\\' || c == '\'') out += '\\';
            out += c;
        }
        return out;
    }();
    const struct {
        const char *name;
        std::string options;
    } cases[] = {{"pictures only", ""}, {"with music (AAC)", "audio=" + escaped}};
    for (const auto &c : cases) {
        double best = -1, cpu = -1;
        for (int round = 0; round < 3; ++round) {
            const double before = CpuSeconds();
            const double s = Record(dir + "/timing.mp4", w, h, count, c.options);
            if (s < 0) return 1;
            const double used = CpuSeconds() - before;
            best = best < 0 ? s : std::min(best, s);
            cpu = cpu < 0 ? used : std::min(cpu, used);
        }
        std::printf("  %-18s %7.2f s  %7.1f pictures/s  %7.2f CPU s\n", c.name, best, count / best, cpu);
    }
    return 0;
}
