// Opening the encoder of a recording: one libavcodec encoder, or several
// working on runs of GOPs at once when the encoder's GOPs are closed and
// the process has the cores for it.
#ifndef TORMEL_OPEN_ENCODER_H
#define TORMEL_OPEN_ENCODER_H

#include <memory>
#include <string>

#include "encoder.h"
#include "parallel_encoder.h"

namespace tormel {

// The cores this process may run on (its affinity mask, as libavutil counts
// them for the colour conversion too), at least 1.
int UsableCores();

// True when every run of whole GOPs that Configured's encoder writes
// decodes on its own: libx264 (unless its options ask for open GOPs),
// libx265 (without x265-params: the parallel encoders close its GOPs),
// libvpx-vp9 (nothing before a key picture is referenced from it on), and
// MPEG-1, MPEG-2 and MPEG-4 part 2 without B-pictures or with closed GOPs.
bool HasClosedGops(const AVCodecContext *Configured);

// How to share a recording with Configured's settings out on Cores cores.
// Requested: 0 the library's choice, 1 one encoder, K >= 2 that many (when
// the GOPs are closed), in runs of the fewest whole GOPs that make 12
// pictures or more (48 for libaom, longer than its lag); libx264 then runs
// sliced threads. The library's choice
// runs several encoders only for libx264, from 2 cores on, in runs of at
// most 60 pictures (a longer GOP, such as the recorder interface's ten
// seconds, gets one encoder): one thread each below 4 cores, two below 6,
// else three; as many encoders as the cores have room for, at least 2 and
// at most 4, so that peak memory stays within 1.5 times that of the ffmpeg
// command; from 720p on two encoders of half the cores each (at most 6
// threads), as more encoders cost bytes there. The library's choice
// (Requested 0) also sets
// Plan.one_encoder_smoother and Plan.one_encoder_below: a smooth first
// picture gives the whole recording to one encoder
// (PrefersOneEncoderFromStart), and easy pictures go on with one encoder
// after the first runs (PrefersOneEncoder); encoders=K keeps K.
EncoderPlan PlanEncoders(const AVCodecContext *Configured, int Cores, int Requested);

// Opens the encoders Plan (from PlanEncoders) gives for Configured: an
// unopened context allocated for its encoder (avcodec_alloc_context3) with
// every setting made; it is only read and stays the caller's. Every encoder,
// one or several, is opened the same way, on a copy of those settings
// (OpenEncoderCopy). When the parallel encoders do not open or their stream
// headers differ, one encoder is opened instead.
// Returns the encoder; *Reason (when not null) then says what was chosen
// and why ("2 encoders of 3 sliced threads, runs of 12 pictures", "one encoder").
// Returns null when no encoder opened, with *Reason the cause and *Status
// (when not null) libavcodec's status.
std::unique_ptr<Encoder> OpenEncoder(const AVCodecContext *Configured, const EncoderPlan &Plan, std::string *Reason,
                                     int *Status = nullptr);

// For the tests: what Requested 0 means from now on in this process for
// the encoders the library runs in parallel on its own choice (libx264);
// 0 restores the library's choice. Not thread-safe; set it before opening.
void SetAutomaticEncoders(int Requested);

// For the tests: whether the library's choice lets a smooth first picture
// decide (true, the library's own), so that tests of the parallel encoders
// on smooth pictures keep them. Not thread-safe; set it before opening.
void SetFirstPictureDecides(bool Decides);

}  // namespace tormel

#endif
