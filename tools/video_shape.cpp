// Choosing between keeping and fitting a picture.
#include "video_shape.h"

namespace tormel_cli {

Shaping ShapePicture(const VideoShape &S, PictureFitter &Fitter, tormel::Bitmap &Picture) {
    if (Picture.width() == S.width && Picture.height() == S.height) return Shaping::Kept;
    return Fitter.Fit(Picture, S.width, S.height, Picture) ? Shaping::Fitted : Shaping::Failed;
}

}  // namespace tormel_cli
