// The frames a reference's records point at, read from their segment files.
//
// Takes: the path of the reference being read and the engine's list of the files a run reads
// (SetReference), the locator that asks the user for a moved file (SetLocator), both while the graph is
// stopped; then one record at a time (ReadFrame). Gives back: the frame, and each segment file it read a
// frame from appended once to the engine's list, which the engine reads after the graph has stopped. Its
// failures go to the converter's CConverterFailure: kErrConversion for a record this program cannot use,
// kErrReferenceOpen when no file opens, kErrReferenceData when the file is no segment file (with the
// reason), kErrReferenceRead when a read fails.
//
// A record's name is resolved as filter/SegmentResolver.h says; a file is opened only when it is a regular
// file with a segment file's name or the user's choice, and a frame is read from it only when the
// segment-file check (filter/SegmentFileCheck.h) passed the chunk its record points at. One file is open
// at a time: the one the last record named.
//
// Threads: ReadFrame and Locate run on the streaming thread during a run (the locator answers from the
// user-interface thread); Close on the graph's thread once it has stopped. The open file and its check
// are the streaming thread's during a run and the graph thread's otherwise.
#pragma once

#include "filter/ConverterFailure.h"
#include "filter/ReferenceLocator.h"
#include "filter/SegmentFileCheck.h"
#include "platform/media/HResult.h"
#include "platform/system/File.h"

#include <cstdint>
#include <string>
#include <vector>

class CSegmentReader {
public:
    explicit CSegmentReader(CConverterFailure& failure) : m_failure(failure) {}
    CSegmentReader(const CSegmentReader&) = delete;
    CSegmentReader& operator=(const CSegmentReader&) = delete;

    // Relative record names are taken against referencePath's directory, and a missing segment file is
    // looked for beside it. referencedFiles (the engine's, may be null) receives each file read.
    void SetReference(std::string referencePath, std::vector<std::string>* referencedFiles);
    // Null: a missing segment file is not looked for.
    void SetLocator(IReferenceLocator* locator) { m_locator = locator; }

    // Reads the frameBytes bytes of the frame a record (of recordLength bytes) points at into destination,
    // which holds n bytes.
    HRESULT ReadFrame(const uint8_t* record, long recordLength, uint8_t* destination, long n, int32_t frameBytes);
    // Asks the user for a moved segment file; true with the chosen path.
    bool Locate(const std::string& missingName, std::string* path);
    // Closes the file being read.
    void Close();

    bool FileOpen() const { return m_hReadFile.IsOpen(); }
    // The record name the open file stands for; "" when none is open.
    const std::string& ReadName() const { return m_szReadName; }

private:
    // Opens the segment file the record name stands for (resolved, or found by the user), or fails the
    // frame: kErrReferenceOpen when no file opens, kErrReferenceData when the one there may not be read as
    // a segment file.
    HRESULT OpenSegmentFile(const std::string& name, int32_t frameBytes);
    enum class Opened { Yes, No, NotASegmentName };
    // (a) and (b) of the segment-file check, then the file; chosen: the user picked it, whatever its name.
    Opened OpenForReading(const std::string& path, bool chosen, int32_t frameBytes);
    // Lists the file being read with the files the run read, once.
    void ListReadFile();

    CConverterFailure& m_failure;
    std::string m_referencePath;
    std::vector<std::string>* m_pReferencedFiles = nullptr;
    IReferenceLocator* m_locator = nullptr;

    CFile m_hReadFile;
    std::string m_szReadName;
    // The open file's path, how far its chain of frames is verified, and whether it is on the engine's
    // list yet.
    std::string m_readPath;
    CSegmentFileCheck m_readCheck;
    bool m_readListed = false;
};
