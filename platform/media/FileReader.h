// The file source: one output pin that offers the file as a byte stream to the splitter through IAsyncReader.
#pragma once

#include "platform/media/BaseFilter.h"
#include "platform/media/Interfaces.h"
#include "platform/system/File.h"

#include <string>

class CFileReaderFilter final : public CBaseFilter {
public:
    CFileReaderFilter();
    // Opens the file for reading; HR_FILE_NOT_FOUND, HR_ACCESS_DENIED, ... on failure.
    HRESULT Load(const std::string& path);
    const std::string& Path() const { return m_path; }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

private:
    class COutput final : public CBasePin, public IAsyncReader {
    public:
        explicit COutput(CFileReaderFilter* owner) : CBasePin(owner, "Output", PINDIR_OUTPUT), m_owner(owner) {}
        HRESULT GetMediaType(int position, CMediaType* mt) override;
        HRESULT CheckMediaType(const CMediaType* mt) override;
        HRESULT Length(int64_t* total, int64_t* available) override;
        HRESULT SyncRead(int64_t position, long n, uint8_t* buffer, long* read) override;
        HRESULT SyncReadScatter(const ReadPiece* pieces, int count) override;
        bool ConcurrentReads() const override { return true; }  // each read is one pread

    private:
        CFileReaderFilter* m_owner;
    };
    COutput m_output;
    CFile m_file;  // pread only after Load, so reads from the streaming thread need no lock
    std::string m_path;
};
