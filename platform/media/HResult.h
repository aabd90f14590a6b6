// Status values, event codes and small enumerations of the media graph, with the numbers callers rely on.
#pragma once

#include <cstdint>

using HRESULT = int32_t;
using REFERENCE_TIME = int64_t;  // 100 ns units

// Status values are written as unsigned hex and converted to signed: 0x80004005 becomes
// -2147467259, so a set top bit makes the value negative.
constexpr HRESULT MakeHr(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
// Positive, so SUCCEEDED accepts it; code that needs the full result has to compare with S_OK, as
// SyncReadScatter does to notice a short read.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002u);
constexpr HRESULT E_POINTER = MakeHr(0x80004003u);
constexpr HRESULT E_ABORT = MakeHr(0x80004004u);
constexpr HRESULT E_FAIL = MakeHr(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057u);

// The upper half 0x8004 has the top bit set, so the VFW_E_ values test as failures.
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHr(0x80040200u);
constexpr HRESULT VFW_E_NEED_OWNER = MakeHr(0x80040202u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHr(0x80040204u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHr(0x80040207u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHr(0x80040208u);
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHr(0x80040209u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeHr(0x8004020Au);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeHr(0x8004020Du);
constexpr HRESULT VFW_E_BADALIGN = MakeHr(0x8004020Eu);
constexpr HRESULT VFW_E_NOT_COMMITTED = MakeHr(0x80040211u);
constexpr HRESULT VFW_E_SIZENOTSET = MakeHr(0x80040212u);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeHr(0x80040214u);
constexpr HRESULT VFW_E_NOT_FOUND = MakeHr(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_RENDER = MakeHr(0x80040218u);
constexpr HRESULT VFW_E_NOT_STOPPED = MakeHr(0x80040224u);
constexpr HRESULT VFW_E_WRONG_STATE = MakeHr(0x80040227u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHr(0x8004022Au);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = MakeHr(0x8004022Fu);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeHr(0x80040249u);
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = MakeHr(0x80040251u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = MakeHr(0x80040265u);
// From here the upper half is 0x0004 with the top bit clear: the VFW_S_ values are successes that
// qualify the result, and FAILED does not catch them.
constexpr HRESULT VFW_S_NO_MORE_ITEMS = MakeHr(0x00040103u);
constexpr HRESULT VFW_S_PARTIAL_RENDER = MakeHr(0x00040242u);
constexpr HRESULT VFW_S_VIDEO_NOT_RENDERED = MakeHr(0x00040257u);
constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = MakeHr(0x00040258u);
constexpr HRESULT VFW_S_NO_STOP_TIME = MakeHr(0x00040270u);

// Win32 errors as status values (HRESULT_FROM_WIN32).
constexpr HRESULT HR_FILE_NOT_FOUND = MakeHr(0x80070002u);
constexpr HRESULT HR_PATH_NOT_FOUND = MakeHr(0x80070003u);
constexpr HRESULT HR_ACCESS_DENIED = MakeHr(0x80070005u);
// HResultFromErrno returns this for a full device, an exceeded quota and a file over the size
// limit.
constexpr HRESULT HR_DISK_FULL = MakeHr(0x80070070u);
constexpr HRESULT HR_WRITE_FAULT = MakeHr(0x8007001Du);
constexpr HRESULT HR_READ_FAULT = MakeHr(0x8007001Eu);

// The sign alone decides, so S_FALSE and the VFW_S_ values pass along with S_OK.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Maps an errno value to the nearest status value.
HRESULT HResultFromErrno(int err);

// Graph events.
constexpr long EC_COMPLETE = 0x01;
constexpr long EC_USERABORT = 0x02;
// CFilterGraph takes the abort status from the first event parameter, for this code and
// EC_USERABORT alike.
constexpr long EC_ERRORABORT = 0x03;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Seeking capabilities and positioning flags.
constexpr uint32_t AM_SEEKING_CanSeekAbsolute = 0x1;
// Each capability is one bit, so CheckCapabilities can intersect sets: asking for 0x5 where 0x1 is
// offered leaves 0x1 and returns S_FALSE.
constexpr uint32_t AM_SEEKING_CanSeekForwards = 0x2;
constexpr uint32_t AM_SEEKING_CanSeekBackwards = 0x4;
constexpr uint32_t AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr uint32_t AM_SEEKING_CanGetStopPos = 0x10;
constexpr uint32_t AM_SEEKING_CanGetDuration = 0x20;

constexpr uint32_t AM_SEEKING_NoPositioning = 0x0;
constexpr uint32_t AM_SEEKING_AbsolutePositioning = 0x1;
constexpr uint32_t AM_SEEKING_RelativePositioning = 0x2;
// Covers both positioning bits, so masking with it leaves the mode and drops any higher bits.
constexpr uint32_t AM_SEEKING_PositioningBitsMask = 0x3;

// One second in REFERENCE_TIME units; a 40 ms frame lasts 400000.
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
