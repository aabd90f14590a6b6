// Records resolved into frames: the segment file opened (or located), checked chunk by chunk, and listed.
#include "filter/SegmentReader.h"

#include "filter/ReferenceRecord.h"
#include "filter/SegmentResolver.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <sys/stat.h>
#include <utility>

void CSegmentReader::SetReference(std::string referencePath, std::vector<std::string>* referencedFiles)
{
    m_referencePath = std::move(referencePath);
    m_pReferencedFiles = referencedFiles;
}

void CSegmentReader::Close()
{
    if (m_hReadFile.IsOpen()) {
        m_hReadFile.Close();
        m_szReadName.clear();
        m_readPath.clear();
    }
}

// Anything the check refuses fails the frame with kErrReferenceData and names the file and why, so the run
// fails and nothing is deleted.
CSegmentReader::Opened CSegmentReader::OpenForReading(const std::string& path, bool chosen, int32_t frameBytes)
{
    // Opening a FIFO for reading would wait for a writer on the streaming thread; only regular files
    // are segment files, so nothing else is opened at all.
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Opened::No;
    if (!chosen && !CSegmentFileCheck::HasSegmentName(path)) return Opened::NotASegmentName;
    if (!m_hReadFile.OpenRead(path, CFile::Hint::Random)) return Opened::No;
    m_readCheck.Start(m_hReadFile.Length(), static_cast<uint32_t>(frameBytes));
    m_readPath = path;
    m_readListed = false;
    return Opened::Yes;
}

HRESULT CSegmentReader::OpenSegmentFile(const std::string& name, int32_t frameBytes)
{
    const std::string path = ResolveSegmentFile(name, m_referencePath);
    const Opened opened = OpenForReading(path, false, frameBytes);
    // A file that is there but not ours is refused, never replaced by another through the question.
    if (opened == Opened::NotASegmentName)
        return m_failure.FailOnFile(kErrReferenceData, path, 0, LocalText(res::kStrNotASegmentName));
    if (opened == Opened::No) {
        std::string chosen;
        if (!m_locator || !m_locator->ConfirmLocate() || !Locate(name, &chosen) ||
            OpenForReading(chosen, true, frameBytes) != Opened::Yes) {
            m_szReadName.clear();
            return m_failure.Fail(kErrReferenceOpen);
        }
    }
    m_szReadName = name;
    return S_OK;
}

void CSegmentReader::ListReadFile()
{
    m_readListed = true;
    if (m_pReferencedFiles == nullptr) return;
    // Records that go back and forth between files, and the parts of a split run, open a file again.
    std::vector<std::string>& files = *m_pReferencedFiles;
    if (std::find(files.begin(), files.end(), m_readPath) == files.end()) files.push_back(m_readPath);
}

HRESULT CSegmentReader::ReadFrame(const uint8_t* recordBytes, long recordLength, uint8_t* destination, long n,
                                  int32_t frameBytes)
{
    ReferenceRecord record;
    if (recordLength < 0 || !ReferenceRecord::Read(recordBytes, static_cast<size_t>(recordLength), record))
        return m_failure.Fail(kErrConversion);
    // One whole frame is read, never more: the bytes after it are the next chunk's.
    if (frameBytes <= 0 || n < frameBytes) return m_failure.Fail(kErrConversion);
    const std::string name = record.name;
    if (m_hReadFile.IsOpen() && name != m_szReadName) Close();
    if (!m_hReadFile.IsOpen()) {
        const HRESULT hr = OpenSegmentFile(name, frameBytes);
        if (FAILED(hr)) return hr;
    }

    switch (m_readCheck.Check(m_hReadFile, record.chunkOffset)) {
    case CSegmentFileCheck::Verdict::Passed:
        break;
    case CSegmentFileCheck::Verdict::Unreadable:
        return m_failure.FailOnFile(kErrReferenceRead, m_readPath, m_hReadFile.LastError(), m_readCheck.Reason());
    default:
        return m_failure.FailOnFile(kErrReferenceData, m_readPath, 0, m_readCheck.Reason());
    }
    if (!m_readListed) ListReadFile();
    const int64_t frameAt = int64_t{record.chunkOffset} + 8;
    if (m_hReadFile.ReadSomeAt(frameAt, destination, static_cast<size_t>(frameBytes)) != frameBytes)
        return m_failure.FailOnFile(kErrReferenceRead, m_readPath, m_hReadFile.LastError(),
                                    LocalText(res::kStrFrameNotWhole, {std::to_string(frameAt)}));
    return S_OK;
}

bool CSegmentReader::Locate(const std::string& missingName, std::string* path)
{
    return m_locator != nullptr && m_locator->ChooseFile(missingName, path);
}
