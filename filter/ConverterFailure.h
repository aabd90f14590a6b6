// How a converter's run failed: the id of the message the run shows, and the file, error number and
// reason of the first failure that named a file. The converter and its segment writer and reader fail
// into one object, so that whichever fails first names the file.
//
// Threads: Fail and FailOnFile are called on the streaming thread during a run and on the graph's thread
// as it stops the stream (a segment write that failed behind the run). ErrorId() may be read on any thread
// at any time (the engine polls it while the graph runs); the file, error number and reason only once the
// graph has stopped.
#pragma once

#include "platform/media/HResult.h"
#include "resources/LocalText.h"
#include "resources/ResourceIds.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

// The failures the error id names, by the string-table texts the run shows for them.
constexpr int kErrReferenceOpen = res::kStrReferenceOpen;
constexpr int kErrReferenceData = res::kStrReferenceData;
constexpr int kErrReferenceRead = res::kStrReferenceRead;
constexpr int kErrReferenceCreate = res::kStrReferenceCreate;
constexpr int kErrReferenceWrite = res::kStrReferenceWrite;
constexpr int kErrConversion = res::kStrConversionError;

class CConverterFailure {
public:
    // 0 while nothing failed.
    int32_t ErrorId() const { return m_nErrorId.load(); }
    // The segment file behind the failure, "" when no file caused it.
    const std::string& File() const { return m_failedFile; }
    // The system's error number of the call on File() that failed; 0 when none did.
    int Errno() const { return m_failedErrno; }
    // What was wrong in File() when no system call failed (it is no segment file); empty otherwise.
    const LocalText& Reason() const { return m_failedReason; }

    // Sets the error id (a later failure's id replaces an earlier one's) and gives E_UNEXPECTED, which the
    // failing operation returns.
    HRESULT Fail(int errorId)
    {
        m_nErrorId = errorId;
        return E_UNEXPECTED;
    }
    // Fail, naming the file, error number and reason when nothing failed before: the first failure is the
    // one the user is told about.
    HRESULT FailOnFile(int errorId, const std::string& path, int error, LocalText reason = {})
    {
        if (m_nErrorId == 0) {
            m_failedFile = path;
            m_failedErrno = error;
            m_failedReason = std::move(reason);
        }
        return Fail(errorId);
    }
    // Forgets the failure: a new connection starts without one.
    void Clear()
    {
        m_nErrorId = 0;
        m_failedFile.clear();
        m_failedErrno = 0;
        m_failedReason = {};
    }

private:
    std::atomic<int32_t> m_nErrorId{0};
    std::string m_failedFile;
    int m_failedErrno = 0;
    LocalText m_failedReason;
};
