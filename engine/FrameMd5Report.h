// The framemd5 report of a written AVI from its chunk digests: the lines ffmpeg's framemd5 muxer prints
// for a stream copy of the file (ffmpeg -i FILE -map 0 -c copy -f framemd5 -), one per packet, in the
// order its interleaver writes them. The data lines are ffmpeg's exactly; the header names this program
// as the software and leaves out what only a decoder tells (the video's sample aspect ratio).
//
// The packets are those ffmpeg's AVI demuxer makes of our files. A video chunk is one packet, its dts the
// chunk's index. An audio chunk is cut as DigestPartBytes says (platform/media/ChunkDigests.h), and a
// packet's dts counts the stream's bytes before it in units of strh.dwSampleSize. Time bases are
// dwScale / dwRate in lowest terms. A video packet lasts one unit; an audio packet the samples its bytes
// hold (8 * bytes / (bits * channels)) at the format's sample rate, in the stream's time base, rounded
// down. Packets go out in the order of their dts as times, those of equal times in stream order.
#pragma once

#include "platform/media/ChunkDigests.h"

#include <cstdint>
#include <functional>
#include <string>

// One line of the report.
struct FrameMd5Packet {
    uint32_t stream = 0;
    int64_t dts = 0;
    int64_t duration = 0;
    uint64_t bytes = 0;
    Md5Digest md5{};
};

// Calls each with every packet of the file in the report's order. False, having called it for none, when
// the digests cannot tell them: not whole, a stream not described or without a time base, a chunk whose
// parts do not match its stream's cut.
bool EachFrameMd5Packet(const FileDigests& digests, const std::function<void(const FrameMd5Packet&)>& each);
// The comment lines before the packets, with software on the "#software" line.
std::string FrameMd5Header(const FileDigests& digests, const std::string& software);
// The line of one packet.
std::string FrameMd5Line(const FrameMd5Packet& packet);
// The whole report of a small file; empty when EachFrameMd5Packet fails.
std::string FrameMd5Text(const FileDigests& digests, const std::string& software);
