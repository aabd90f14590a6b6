// What a DV stream is, from its FOURCC and from the DIF header of a frame: the spellings we convert,
// the flavours we refuse by name, and the frame systems (525/60, 625/50, 50 Mbps, HD).
#pragma once

#include "platform/media/Guid.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The FOURCC with ASCII letters folded to lower case ("DVSD" -> "dvsd").
uint32_t LowerFourcc(uint32_t fcc);
// The subtype a video stream of this FOURCC is offered as: dvsd and KDVC in any letter case become the
// canonical subtypes; anything else keeps its FOURCC.
Guid DvSubtypeForFourcc(uint32_t fcc);
// DV flavours we recognise but do not convert (dv25, dv50, dvh1, dvhd, dvsl, ...), in any letter case.
bool IsRefusedDvFourcc(uint32_t fcc);

enum class DvSystem {
    None,     // not a DV frame we know
    Sd525,    // 25 Mbps, 525/60 (NTSC): 10 DIF sequences, 120000 bytes
    Sd625,    // 25 Mbps, 625/50 (PAL): 12 DIF sequences, 144000 bytes
    Dv50,     // 50 Mbps 4:2:2 (DVCPRO50): 240000 or 288000 bytes
    Hd,       // DVCPRO HD
};

constexpr size_t kDifBlockBytes = 80;
// What is needed of a frame to classify it: the header block and the VAUX blocks of the first sequence.
constexpr size_t kDvHeaderBytes = 6 * kDifBlockBytes;
constexpr uint32_t kDvFrameBytes525 = 120000;
constexpr uint32_t kDvFrameBytes625 = 144000;
// No frame of a system we convert is larger: a larger chunk in a DV stream is a damaged frame.
constexpr uint32_t kDvLargestFrameBytes = kDvFrameBytes625;

// The system of a frame from its first kDvHeaderBytes bytes and, when known, its size (0: unknown).
DvSystem ClassifyDvFrame(const uint8_t* data, size_t n, uint32_t frameSize);
// The 25 Mbps system (Sd525 or Sd625) that the DIF header of a frame names, from the frame's first
// kDvHeaderBytes bytes whatever the frame's length, so a short or padded frame still tells it; None when
// the bytes open no frame or one of another system.
DvSystem DvSystemOfFrameHeader(const uint8_t* data, size_t n);
// Whether the bytes open a frame: the lead blocks of its first DIF sequence (header, two subcode, three
// VAUX), each with its section type and block number and sequence 0. Frame data cannot pass for them:
// every other block of a frame has another section type, number or sequence, and fill bytes (zeros,
// 0xFF) fail at the second block. With fewer than kDvHeaderBytes bytes, the blocks whose ids they hold
// are checked (a frame cut off at the end of a file); fewer than 3 bytes open nothing.
bool OpensDvFrame(const uint8_t* data, size_t n);
// Whether the kDifBlockBytes bytes are the last block of a frame of the 25 Mbps system (the last video
// block of the last sequence): a frame that ends there was not cut short.
bool EndsDvFrame(const uint8_t* block, DvSystem system);
// Bytes of one frame of a 25 Mbps system, 0 for the others.
uint32_t DvFrameBytes(DvSystem system);
// The frame rate of a 25 Mbps system as rate / scale (25/1, 30000/1001).
void DvFrameRate(DvSystem system, uint32_t* rate, uint32_t* scale);
// A name for refusals: "DVCPRO50", "DVCPRO HD".
std::string DvSystemName(DvSystem system);
