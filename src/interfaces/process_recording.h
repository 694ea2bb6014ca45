// The one recording of the five FF exports, kept for the process.
#ifndef TORMEL_PROCESS_RECORDING_H
#define TORMEL_PROCESS_RECORDING_H

#include <cstdint>

#include "recording.h"
#include "tormel.h"

namespace tormel {

// The process's recording; null when none is open. For the tests.
Recorder *ProcessRecorder();

// True when the process's recording is open.
bool RecordingOpen();

// The routines behind the exports (the exports add the serialisation and
// the catch-all); each leaves the thread's last error.
bool wFileName(const char16_t *FileName, int32_t FrameHeight, int32_t FrameWidth, double FrameRate,
               bool IsCompressed);
int32_t AddFrame(TBitmap *Bitmap, int32_t FrameCount);
void WriteFile();
void GetCodec(char16_t **CodecList);
int32_t Version();

}  // namespace tormel

#endif
