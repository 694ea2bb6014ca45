// Reading back the video stream of a written file, packet by packet.
#include "file_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "ffmpeg_ptr.h"
#include "local_input.h"
#include "status_text.h"

namespace tormel_cli {

FileReport ReportFile(const std::string &Path) {
    FileReport r;
    struct stat st;
    if (stat(Path.c_str(), &st) == 0) r.bytes = st.st_size;

    int status = 0;
    const tormel::InputContextPtr input = OpenLocalInput(Path, nullptr, status);
    if (status >= 0) status = avformat_find_stream_info(input.get(), nullptr);
    if (status < 0) {
        r.why = tormel::StatusText(status);
        return r;
    }
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        r.why = "it holds no video stream";
        return r;
    }
    const AVStream *stream = input->streams[index];
    r.readable = true;
    r.codec = avcodec_get_name(stream->codecpar->codec_id);
    r.rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                              : stream->r_frame_rate;
    if (r.rate.num <= 0 || r.rate.den <= 0) r.rate = AVRational{0, 1};

    // A picture lasts its packet's duration, or one picture time where the
    // container keeps none. The last packet of an MPEG program stream may
    // come without a presentation time.
    const int64_t oneTime = r.rate.num > 0 ? av_rescale_q(1, av_inv_q(r.rate), stream->time_base) : 0;
    tormel::PacketPtr packet(av_packet_alloc());
    if (!packet) return r;
    int64_t start = INT64_MAX, end = INT64_MIN;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && packet->size > 0) {
            ++r.pictures;
            const int64_t length = packet->duration > 0 ? packet->duration : oneTime;
            if (packet->pts != AV_NOPTS_VALUE) {
                start = std::min(start, packet->pts);
                end = std::max(end, packet->pts + length);
            } else if (end != INT64_MIN) {  // a picture without a time follows the last one
                end += length;
            }
        }
        av_packet_unref(packet.get());
    }
    if (end > start) r.seconds = (end - start) * av_q2d(stream->time_base);
    else if (r.rate.num > 0) r.seconds = r.pictures / av_q2d(r.rate);
    return r;
}

}  // namespace tormel_cli
