// File writer: one input pin through which the multiplexer writes the target at any offset.
// The file is opened when the graph starts and closed when it stops; a staged target is created under a
// temporary name instead and stays with the staging when the graph stops.
#pragma once

#include "platform/media/BaseFilter.h"
#include "platform/media/Interfaces.h"
#include "platform/system/ByteStream.h"
#include "platform/system/File.h"
#include "platform/system/StagedFiles.h"

#include <atomic>
#include <string>

class CFileWriterFilter final : public CBaseFilter, public IFileSinkFilter2 {
public:
    CFileWriterFilter();

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    HRESULT SetFileName(const std::string& path) override;
    HRESULT GetCurFile(std::string* path) override;
    // AM_FILE_OVERWRITE: an existing target is replaced. Without it an existing file is never touched
    // and starting the graph fails.
    HRESULT SetMode(uint32_t flags) override;
    HRESULT GetMode(uint32_t* flags) override;

    HRESULT Pause() override;
    HRESULT Stop() override;

    // errno of the failed creation of the target or of the first failed write, 0 when none.
    int WriteError() const { return m_writeError; }
    // When set (while stopped), the target is created through the staging as the graph starts, whatever
    // the mode: the staging decides at its commit whether an existing file may be replaced.
    void SetStaging(CStagedFiles* staging) { m_staging = staging; }

private:
    class CInput final : public CBaseInputPin, public IByteSink {
    public:
        explicit CInput(CFileWriterFilter* owner) : CBaseInputPin(owner, "in"), m_owner(owner) {}
        HRESULT CheckMediaType(const CMediaType* mt) override;
        HRESULT Receive(CMediaSample* sample) override;
        HRESULT EndOfStream() override;
        bool WriteAt(int64_t offset, const void* data, size_t n) override;
        bool WriteGatherAt(int64_t offset, const ByteSpan* spans, int count) override;
        int64_t Length() const override;
        bool Truncate(int64_t length) override;

    private:
        CFileWriterFilter* m_owner;
    };
    CInput m_input;
    std::string m_path;
    uint32_t m_mode = 0;
    CFile m_file;  // open between Pause and Stop, when not staged
    CStagedFiles* m_staging = nullptr;
    std::atomic<CFile*> m_target{nullptr};  // m_file or the staged file, between Pause and Stop
    std::atomic<int> m_writeError{0};
};
