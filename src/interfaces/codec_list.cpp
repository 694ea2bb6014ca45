// The list of the installed encoders' long names.
#include <cstdlib>
#include <cstring>
#include <string>

#include "process_recording.h"
#include "text.h"

namespace tormel {

void GetCodec(char16_t **CodecList) {
    if (!CodecList) return;
    std::u16string text;
    void *cursor = nullptr;
    while (const AVCodec *codec = av_codec_iterate(&cursor)) {
        if (!av_codec_is_encoder(codec)) continue;
        AppendUtf8AsUtf16(codec->long_name, text);
        // The last name gets its ';' too.
        text += u';';
    }
    // On entry *CodecList must be null or a malloc block, since it is freed here; the text is
    // already built, so an exception above leaves the old list intact.
    free(*CodecList);
    *CodecList = static_cast<char16_t *>(malloc((text.size() + 1) * sizeof(char16_t)));
    if (*CodecList) std::memcpy(*CodecList, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

}  // namespace tormel
