// The segment-file check: which files the converter reads frames from, and so which files a user who
// deletes a converted reference loses with it.
//
// A file counts as a segment file, to be read and later deleted, only when
//   (a) it is a regular file;
//   (b) its name ends in at least three decimal digits, as the name of every segment file this program
//       writes does (the "%03d" of SegmentFileName), or the user chose it as a moved segment file;
//   (c) the chunk each record points at is a whole DV video chunk of the run's frame size on a chain of
//       such chunks from the start of the file: the record's offset is a multiple of the frame size + 8,
//       and every chunk from the start up to and including that one has the id "00db" or "00dc", a
//       length field equal to the frame size, and all of its bytes inside the file.
// A text that happens to hold "00dc", an ordinary AVI, and a record that points between two frames all
// fail it, so a crafted reference can neither copy nor delete a file that holds no frames of ours.
//
// (a) is for the opener, before anything is opened (a FIFO must not be opened at all); (b) is
// HasSegmentName; (c) is one CSegmentFileCheck per open file, which remembers how far the chain is
// verified, so records in file order read only the header of their own chunk, which reading the frame
// needed anyway, and a record behind them reads nothing.
#pragma once

#include "platform/system/ByteStream.h"
#include "resources/LocalText.h"

#include <cstdint>
#include <string>

class CSegmentFileCheck {
public:
    enum class Verdict { Passed, OffTheChain, PastTheEnd, NotAFrameChunk, Unreadable };

    // (b) for the name alone: its last component ends in at least three decimal digits.
    static bool HasSegmentName(const std::string& path);

    // Starts over for a newly opened file of length bytes whose frames are frameBytes long.
    void Start(int64_t length, uint32_t frameBytes);
    // (c) for the chunk at offset, reading through file the chain headers not verified yet.
    Verdict Check(IByteSource& file, uint32_t offset);
    // Why the last failed Check failed, for the line that names the file under the message; empty after
    // a pass.
    LocalText Reason() const;
    // The file offset up to which the chain is known to be whole.
    int64_t VerifiedEnd() const { return m_verifiedEnd; }

private:
    Verdict Fail(Verdict verdict, int64_t at);

    int64_t m_length = 0;
    uint32_t m_frameBytes = 0;
    int64_t m_verifiedEnd = 0;
    // Of the last failure: what, where, and the header found there.
    Verdict m_failure = Verdict::Passed;
    int64_t m_failedAt = 0;
    uint32_t m_foundId = 0;
    uint32_t m_foundLength = 0;
};
