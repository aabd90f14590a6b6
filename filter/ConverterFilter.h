// The converter: a transform on the DV video stream that gives the output its new codec identity,
// resolves reference records into the frames they point at, and, for a reference target, writes the
// frames to segment files and passes records on in their place.
//
// The run fields (m_guidOutputSubtype, m_dwOutputFourcc, m_bWriteReferences, m_szBaseName,
// m_pReferencedFiles, m_pWrittenFiles, m_pLocator) are written by the engine while the graph is stopped; m_nErrorId is
// written on the streaming thread and read by the engine while it runs; the segment-file state belongs
// to the streaming thread during a run and to the graph's thread otherwise.
#pragma once

#include "filter/ReferenceLocator.h"
#include "filter/ReferenceRecord.h"
#include "platform/media/TransformFilter.h"
#include "platform/system/File.h"

#include <atomic>
#include <string>
#include <vector>

// Error ids: string-table texts the engine shows after a run.
constexpr int kErrReferenceOpen = 131;
constexpr int kErrReferenceData = 132;
constexpr int kErrReferenceRead = 133;
constexpr int kErrReferenceCreate = 134;
constexpr int kErrReferenceWrite = 135;
constexpr int kErrConversion = 136;
constexpr int kQuestionLocateReference = 144;

// Segment files roll over once they hold more than this many bytes.
constexpr uint32_t kSegmentRollover = 2000000000u;

class CConverterFilter final : public CTransformFilter {
public:
    CConverterFilter();
    ~CConverterFilter() override;

    HRESULT Transform(CMediaSample* in, CMediaSample* out) override;
    // The sample already lies in the multiplexer's output: an unchanged frame stays as it is, and a frame
    // that changes (padded, resolved from a record, replaced by one) is written over it.
    HRESULT TransformInPlace(CMediaSample* sample) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
    HRESULT BreakConnect(PIN_DIRECTION direction) override;

    // Appends the frame to the segment file being written (creating or rolling it over as needed) and
    // writes the record that points at it to destination (room bytes); recordLength receives its length.
    // data may lie in destination: it is written out before the record goes there.
    HRESULT WriteSegmentFrame(const uint8_t* data, long n, uint8_t* destination, long room, long* recordLength);
    // Reads the n bytes of the frame a record (of recordBytes bytes) points at into destination.
    HRESULT ReadReferencedFrame(const uint8_t* record, long recordBytes, uint8_t* destination, long n);
    // Asks the user for a moved segment file; true with the chosen path.
    bool LocateSegmentFile(const std::string& missingName, std::string* path);

    CMediaType m_mtInput;
    Guid m_guidInputSubtype;
    Guid m_guidOutputSubtype;
    uint32_t m_dwOutputFourcc = 0;
    int32_t m_cbFrame = 0;
    CFile m_hWriteFile;
    CFile m_hReadFile;
    std::string m_szBaseName;
    std::string m_szReadName;
    int32_t m_nSegment = 0;
    bool m_bWriteReferences = false;
    ReferenceRecord m_record;
    std::atomic<int32_t> m_nErrorId{0};
    std::vector<std::string>* m_pReferencedFiles = nullptr;
    // Segment files created for writing are appended here (when set), in creation order.
    std::vector<std::string>* m_pWrittenFiles = nullptr;
    IReferenceLocator* m_pLocator = nullptr;  // null: a missing segment file is not looked for
    // The segment file and the system's error number of the failure in m_nErrorId, when a file caused
    // it; written on the streaming thread, read once the graph has stopped.
    std::string m_szFailedFile;
    int m_nFailedErrno = 0;

private:
    // The frame (or record) of length bytes at src as the output's bytes at dst (room bytes, which may be
    // src itself); outputLength receives their length.
    HRESULT Convert(const uint8_t* src, long length, uint8_t* dst, long room, long* outputLength);
    HRESULT Fail(int errorId)
    {
        m_nErrorId = errorId;
        return E_UNEXPECTED;
    }
    HRESULT FailOnFile(int errorId, const std::string& path, int error)
    {
        if (m_nErrorId == 0) {
            m_szFailedFile = path;
            m_nFailedErrno = error;
        }
        return Fail(errorId);
    }
    void CloseSegments();
    bool OpenForReading(const std::string& path);
};
