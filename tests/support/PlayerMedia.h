#pragma once

#include <QString>

// Small lesson media made by ffmpeg at test time: a 5 s MP4 (moving picture, 440 Hz tone) and
// the same cut into a 1 s-segment HLS stream, under one folder.
namespace PlayerMedia {

// Makes <folder>/clip.mp4 and <folder>/clip/index.m3u8 (+ segments). False when ffmpeg fails.
bool make(const QString& folder, double seconds = 5);

} // namespace PlayerMedia
