// The transform-filter base: callback order on connection, sample presets, and the receive path.
#include "platform/media/FilterGraph.h"
#include "platform/media/TransformFilter.h"
#include "tests/media/TestFilters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Connects a push source, a recording transform and a capture sink, and checks which callbacks the
// transform base makes, in what order, and what happens to samples on the way through. The
// recorder logs a name on entry to each override and mostly hands on to the base, so the log shows
// the base's own sequence. Tests connect the input before the output, run the graph, push samples
// by hand and then read the sink; the log is cleared between steps so that each comparison covers
// one action.
CMediaType VideoType(const Guid& subtype)
{
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.formattype = FORMAT_VideoInfo;
    mt.AllocFormatBuffer(VideoInfoHeader::kSize);
    return mt;
}

// Pushes one sample with the given times and flags (media times 3 to 4) through a push source.
HRESULT Push(CPushSource& source, const std::vector<uint8_t>& bytes, const REFERENCE_TIME* t0, const REFERENCE_TIME* t1,
             bool sync, bool discontinuity, bool preroll)
{
    // The callback sets every field before the sample goes downstream. A null t1 leaves the stop
    // time out, and a null t0 leaves the sample without times.
    return source.Push(bytes, [&](CMediaSample& s) {
        s.SetTime(t0, t1);
        const int64_t m0 = 3, m1 = 4;
        s.SetMediaTime(&m0, &m1);
        s.SetSyncPoint(sync);
        s.SetDiscontinuity(discontinuity);
        s.SetPreroll(preroll);
    });
}

// Records each callback by name; Transform copies and may be told to drop or fail.
class CRecordingTransform final : public CTransformFilter {
public:
    CRecordingTransform() : CTransformFilter("recorder") {}
    std::vector<std::string> calls;
    // What Transform returns; a test changes it between pushes to have a sample dropped or failed.
    HRESULT transformResult = S_OK;

    HRESULT Transform(CMediaSample* in, CMediaSample* out) override
    {
        calls.push_back("Transform");
        uint8_t *a = nullptr, *b = nullptr;
        in->GetPointer(&a);
        out->GetPointer(&b);
        // The output buffer must hold the whole input; the tests push at most three bytes into the
        // 256 asked for in DecideBufferSize.
        std::copy(a, a + in->GetActualDataLength(), b);
        // The length has to be set by hand, so that the sink sees the bytes copied and not the
        // buffer's capacity.
        out->SetActualDataLength(in->GetActualDataLength());
        return transformResult;
    }
    HRESULT CheckInputType(const CMediaType* mt) override
    {
        calls.push_back("CheckInputType");
        // Input must be dvsd and output KDVC, so a connection made with the wrong type on either
        // side is refused.
        return mt && mt->subtype == MEDIASUBTYPE_dvsd ? S_OK : E_INVALIDARG;
    }
    HRESULT CheckTransform(const CMediaType*, const CMediaType* out) override
    {
        calls.push_back("CheckTransform");
        return out->subtype == MEDIASUBTYPE_KDVC ? S_OK : E_INVALIDARG;
    }
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* r) override
    {
        calls.push_back("DecideBufferSize");
        // One buffer is enough because the sink keeps copies of the data and each push ends before
        // the next begins.
        r->cBuffers = 1;
        r->cbBuffer = 256;
        ALLOCATOR_PROPERTIES actual;
        return a->SetProperties(r, &actual);
    }
    HRESULT GetMediaType(int pos, CMediaType* mt) override
    {
        calls.push_back("GetMediaType" + std::to_string(pos));
        // A single type is offered; position 1 ends the list with a success code, not an error.
        if (pos > 0) return VFW_S_NO_MORE_ITEMS;
        *mt = VideoType(MEDIASUBTYPE_KDVC);
        return S_OK;
    }
    HRESULT SetMediaType(PIN_DIRECTION d, const CMediaType* mt) override
    {
        calls.push_back(d == PINDIR_INPUT ? "SetMediaType(in)" : "SetMediaType(out)");
        // The call is recorded first and then passed to the base, so an entry appears even when
        // the base refuses.
        return CTransformFilter::SetMediaType(d, mt);
    }
    HRESULT CheckConnect(PIN_DIRECTION d, CBasePin* p) override
    {
        calls.push_back(d == PINDIR_INPUT ? "CheckConnect(in)" : "CheckConnect(out)");
        return CTransformFilter::CheckConnect(d, p);
    }
    HRESULT CompleteConnect(PIN_DIRECTION d, CBasePin* p) override
    {
        calls.push_back(d == PINDIR_INPUT ? "CompleteConnect(in)" : "CompleteConnect(out)");
        return CTransformFilter::CompleteConnect(d, p);
    }
    HRESULT BreakConnect(PIN_DIRECTION d) override
    {
        calls.push_back(d == PINDIR_INPUT ? "BreakConnect(in)" : "BreakConnect(out)");
        return CTransformFilter::BreakConnect(d);
    }
    HRESULT StartStreaming() override
    {
        calls.push_back("StartStreaming");
        return S_OK;
    }
    HRESULT StopStreaming() override
    {
        calls.push_back("StopStreaming");
        return S_OK;
    }
};

// Adds the three filters but leaves them unconnected, so each test chooses its own connections.
// The shared pointers keep the filters reachable for checks after the graph has let one go.
struct TransformGraph {
    CFilterGraph graph;
    std::shared_ptr<CPushSource> source = std::make_shared<CPushSource>(VideoType(MEDIASUBTYPE_dvsd));
    std::shared_ptr<CRecordingTransform> xform = std::make_shared<CRecordingTransform>();
    std::shared_ptr<CCaptureSink> sink = std::make_shared<CCaptureSink>();
    TransformGraph()
    {
        graph.AddFilter(source, "source");
        graph.AddFilter(xform, "xform");
        graph.AddFilter(sink, "sink");
    }
};

TEST(TransformFilter, PinsAndCallbackOrderOnConnection)
{
    TransformGraph g;
    ASSERT_EQ(g.xform->GetPinCount(), 2);
    EXPECT_EQ(g.xform->GetPin(0)->Name(), "XForm In");
    EXPECT_EQ(g.xform->GetPin(1)->Name(), "XForm Out");
    EXPECT_EQ(g.xform->GetPin(0)->Direction(), PINDIR_INPUT);

    // The output offers nothing while the input is unconnected, without asking the filter.
    CMediaType mt;
    EXPECT_EQ(g.xform->GetPin(1)->GetMediaType(0, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_TRUE(g.xform->calls.empty());

    ASSERT_EQ(g.graph.ConnectDirect(g.source->GetPin(0), g.xform->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(g.xform->calls,
              (std::vector<std::string>{"CheckConnect(in)", "CheckInputType", "SetMediaType(in)", "CompleteConnect(in)"}));
    g.xform->calls.clear();

    ASSERT_EQ(g.graph.ConnectDirect(g.xform->GetPin(1), g.sink->GetPin(0), nullptr), S_OK);
    // The type list is read to its end, positions 0 and 1, before the type is checked; the buffer
    // size is settled last, once the connection is complete.
    EXPECT_EQ(g.xform->calls, (std::vector<std::string>{"CheckConnect(out)", "GetMediaType0", "GetMediaType1",
                                                        "CheckTransform", "SetMediaType(out)", "CompleteConnect(out)",
                                                        "DecideBufferSize"}));
    CMediaType connected;
    ASSERT_EQ(g.sink->GetPin(0)->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_KDVC);

    g.xform->calls.clear();
    // Removing the sink breaks the transform's output from the far side, and only that pin is
    // told.
    ASSERT_EQ(g.graph.RemoveFilter(g.sink.get()), S_OK);
    EXPECT_EQ(g.xform->calls, (std::vector<std::string>{"BreakConnect(out)"}));
    CBasePin* peer = nullptr;
    EXPECT_EQ(g.xform->GetPin(1)->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

TEST(TransformFilter, RefusedInputTypeLeavesPinsFree)
{
    TransformGraph g;
    // This type is forced on the connection. The recorder accepts only dvsd as input, so the
    // attempt fails and both pins must be free again.
    CMediaType other = VideoType(MEDIASUBTYPE_KDVC);
    EXPECT_LT(g.graph.ConnectDirect(g.source->GetPin(0), g.xform->GetPin(0), &other), 0);
    EXPECT_FALSE(g.source->GetPin(0)->IsConnected());
    EXPECT_FALSE(g.xform->GetPin(0)->IsConnected());
}

TEST(TransformFilter, OutputSampleIsPresetFromTheInput)
{
    TransformGraph g;
    // The input goes first, because the output has no type to offer until the input is connected.
    ASSERT_EQ(g.graph.ConnectDirect(g.source->GetPin(0), g.xform->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(g.graph.ConnectDirect(g.xform->GetPin(1), g.sink->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(g.graph.Run(), S_OK);
    EXPECT_EQ(g.xform->calls.back(), "StartStreaming");

    const REFERENCE_TIME t0 = 1000, t1 = 2000;
    // The three good pushes cover both times, a start alone, and no times at all.
    ASSERT_EQ(Push(*g.source, {1, 2, 3}, &t0, &t1, true, true, false), S_OK);
    ASSERT_EQ(Push(*g.source, {4}, &t0, nullptr, false, false, true), S_OK);
    ASSERT_EQ(Push(*g.source, {5}, nullptr, nullptr, true, false, false), S_OK);
    g.xform->transformResult = S_FALSE;  // dropped, not an error
    ASSERT_EQ(Push(*g.source, {6}, nullptr, nullptr, true, false, false), S_OK);
    // Unlike S_FALSE, which the source sees as S_OK, a real failure travels back to the caller of
    // Push.
    g.xform->transformResult = E_UNEXPECTED;
    EXPECT_EQ(Push(*g.source, {7}, nullptr, nullptr, true, false, false), E_UNEXPECTED);

    const auto got = g.sink->Samples();
    // Five samples were pushed; the dropped one and the failed one never reach the sink.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(got[0].timeResult, S_OK);
    EXPECT_EQ(got[0].start, 1000);
    EXPECT_EQ(got[0].stop, 2000);
    EXPECT_TRUE(got[0].sync);
    EXPECT_TRUE(got[0].discontinuity);
    // The transform sets no times or flags itself, so whatever arrives was copied from the input
    // by the base, including a missing stop time.
    EXPECT_EQ(got[1].timeResult, VFW_S_NO_STOP_TIME);
    EXPECT_FALSE(got[1].sync);
    EXPECT_EQ(got[2].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);

    ASSERT_EQ(g.graph.Stop(), S_OK);
    EXPECT_EQ(g.xform->calls.back(), "StopStreaming");
    // After the stop the allocator is no longer committed, so the push fails before any sample is
    // delivered.
    EXPECT_EQ(Push(*g.source, {8}, nullptr, nullptr, true, false, false), VFW_E_NOT_COMMITTED);
}

}  // namespace
