// Choosing between keeping, evening and fitting a picture.
#include "video_shape.h"

namespace tormel_cli {

Shaping ShapePicture(const VideoShape &S, PictureFitter &Fitter, tormel::Bitmap &Picture) {
    if (!S.sized && Picture.width() == S.firstWidth && Picture.height() == S.firstHeight) {
        if (S.firstWidth == S.width && S.firstHeight == S.height) return Shaping::Kept;
        Picture = MakeEven(Picture);
        return Shaping::Evened;
    }
    if (Picture.width() == S.width && Picture.height() == S.height) return Shaping::Kept;
    return Fitter.Fit(Picture, S.width, S.height, Picture) ? Shaping::Fitted : Shaping::Failed;
}

}  // namespace tormel_cli
