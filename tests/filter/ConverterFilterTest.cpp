// The converter's media-type rules, buffer sizing, per-sample property transfer and connection lifecycle.
#include "tests/filter/FilterTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace filtertest;

// Drives CConverterFilter in two ways: directly, with hand-built media types and samples, and
// inside a push source, converter and recording sink graph. The direct tests must first supply
// what a connection or an engine would give: the source's subtype, the run settings or a frame
// size. The graph tests connect the input before the output, because the type offered downstream
// is built from the input type, then run, push, stop and read what the sink recorded. A failure
// shows up twice, as the HRESULT of the call and as an ErrorId that stays on the filter until it
// is cleared or a pin is connected again.
TEST(ConverterTypes, InputMustBeTheSourcesDvVideoWithAVideoInfoHeader)
{
    CConverterFilter f;
    f.SetSourceVideo(MEDIASUBTYPE_dvsd, DvSystem::None);
    struct Case {
        const char* what;
        std::function<void(CMediaType&)> edit;
        HRESULT expected;
    } cases[] = {
        {"plain header", [](CMediaType&) {}, S_OK},
        {"DVINFO after the header", [](CMediaType& mt) { mt = DvType(MEDIASUBTYPE_dvsd, 720, 576, 32); }, S_OK},
        {"audio", [](CMediaType& mt) { mt.majortype = MEDIATYPE_Audio; }, E_INVALIDARG},
        {"the other DV subtype", [](CMediaType& mt) { mt.subtype = MEDIASUBTYPE_KDVC; }, E_INVALIDARG},
        {"wave format", [](CMediaType& mt) { mt.formattype = FORMAT_WaveFormatEx; }, E_INVALIDARG},
        {"87-byte header", [](CMediaType& mt) { mt.SetFormat(mt.Format(), VideoInfoHeader::kSize - 1); }, E_INVALIDARG},
        {"no format block", [](CMediaType& mt) { mt.ResetFormatBuffer(); }, E_INVALIDARG},
    };
    // Every case starts from a fresh valid type, so exactly one deviation is tested at a time and
    // the label in the message names it.
    for (const Case& c : cases) {
        CMediaType mt = DvType(MEDIASUBTYPE_dvsd);
        c.edit(mt);
        EXPECT_EQ(f.CheckInputType(&mt), c.expected) << c.what;
    }
    // Null stands outside the table because the edits need a type to work on. It is refused with
    // the same code as a bad type.
    EXPECT_EQ(f.CheckInputType(nullptr), E_INVALIDARG);

    // The subtype asked for is whatever the engine found in the source.
    f.SetSourceVideo(MEDIASUBTYPE_KDVC, DvSystem::None);
    // The filter object is the same as above, so the second SetSourceVideo has to replace the
    // first: dvsd was accepted before and is now refused.
    const CMediaType kdvc = DvType(MEDIASUBTYPE_KDVC), dvsd = DvType(MEDIASUBTYPE_dvsd);
    EXPECT_EQ(f.CheckInputType(&kdvc), S_OK);
    EXPECT_EQ(f.CheckInputType(&dvsd), E_INVALIDARG);
}

TEST(ConverterTypes, TransformComparesOnlyTheFieldsThatMustMatch)
{
    CConverterFilter f;
    f.SetSourceVideo(MEDIASUBTYPE_dvsd, DvSystem::None);
    // The input subtype is checked against SetSourceVideo and the output subtype against these
    // settings. The two differ here, so a check that mixed them up would fail.
    ConverterRunSettings settings;
    settings.outputSubtype = MEDIASUBTYPE_KDVC;
    f.SetRunSettings(settings);
    const CMediaType in = DvType(MEDIASUBTYPE_dvsd, 720, 576, 32);

    // Each edit changes one header field of an output type that otherwise matches the input. The
    // height cases leave sample size, bit rate and frame duration at their 576-line values, so
    // only the height itself is on trial. The two duration cases change different halves of the
    // 64-bit value: 400000 + 2^32 keeps the low half, 400001 keeps the high half, and both must be
    // noticed.
    struct Field {
        const char* what;
        std::function<void(VideoInfoHeader&)> edit;
        HRESULT expected;
    } fields[] = {
        {"same", [](VideoInfoHeader&) {}, S_OK},
        {"height", [](VideoInfoHeader& v) { v.bmiHeader.biHeight = 480; }, S_OK},
        {"negative height", [](VideoInfoHeader& v) { v.bmiHeader.biHeight = -576; }, S_OK},
        {"rectangles", [](VideoInfoHeader& v) { v.rcSource = {1, 2, 3, 4}; v.rcTarget = {5, 6, 7, 8}; }, S_OK},
        {"bit error rate", [](VideoInfoHeader& v) { v.dwBitErrorRate = 9; }, S_OK},
        {"compression", [](VideoInfoHeader& v) { v.bmiHeader.biCompression = MakeFourcc("dvsd"); }, S_OK},
        {"fields after the image size", [](VideoInfoHeader& v) { v.bmiHeader.biXPelsPerMeter = 1; v.bmiHeader.biClrUsed = 2; }, S_OK},
        {"bit rate", [](VideoInfoHeader& v) { v.dwBitRate += 1; }, E_INVALIDARG},
        {"frame duration, upper 32 bits", [](VideoInfoHeader& v) { v.AvgTimePerFrame += int64_t{1} << 32; }, E_INVALIDARG},
        {"frame duration, lowest bit", [](VideoInfoHeader& v) { v.AvgTimePerFrame += 1; }, E_INVALIDARG},
        {"header size", [](VideoInfoHeader& v) { v.bmiHeader.biSize = 44; }, E_INVALIDARG},
        {"width", [](VideoInfoHeader& v) { v.bmiHeader.biWidth = 704; }, E_INVALIDARG},
        {"planes", [](VideoInfoHeader& v) { v.bmiHeader.biPlanes = 2; }, E_INVALIDARG},
        {"bit count", [](VideoInfoHeader& v) { v.bmiHeader.biBitCount = 16; }, E_INVALIDARG},
        {"image size", [](VideoInfoHeader& v) { v.bmiHeader.biSizeImage += 1; }, E_INVALIDARG},
    };
    for (const Field& c : fields) {
        CMediaType out = DvType(MEDIASUBTYPE_KDVC);  // no DVINFO: bytes after the header are not compared
        // EditVideoInfo decodes the header, applies the edit and writes it back in place. An
        // ASSERT failing inside that helper ends only the helper, so the check below would still
        // run.
        EditVideoInfo(out, c.edit);
        EXPECT_EQ(f.CheckTransform(&in, &out), c.expected) << c.what;
    }

    // These cases break the identity of a type or its format block instead of a header field. The
    // edit receives both types because the last case spoils the input: CheckTransform applies the
    // input rules too, and a good output cannot make up for a refused input.
    struct Type {
        const char* what;
        std::function<void(CMediaType&, CMediaType&)> edit;
    } types[] = {
        {"output subtype is not the run's", [](CMediaType&, CMediaType& o) { o.subtype = MEDIASUBTYPE_dvsd; }},
        {"output is audio", [](CMediaType&, CMediaType& o) { o.majortype = MEDIATYPE_Audio; }},
        {"output format type", [](CMediaType&, CMediaType& o) { o.formattype = FORMAT_WaveFormatEx; }},
        {"output header too short", [](CMediaType&, CMediaType& o) { o.SetFormat(o.Format(), VideoInfoHeader::kSize - 1); }},
        {"input refused", [](CMediaType& i, CMediaType&) { i.subtype = MEDIASUBTYPE_KDVC; }},
    };
    for (const Type& c : types) {
        // Both types are copied anew for each case, so an edit cannot leak into the next one or
        // into the shared input type.
        CMediaType i = in, o = DvType(MEDIASUBTYPE_KDVC);
        c.edit(i, o);
        EXPECT_EQ(f.CheckTransform(&i, &o), E_INVALIDARG) << c.what;
    }
    const CMediaType out = DvType(MEDIASUBTYPE_KDVC);
    EXPECT_EQ(f.CheckTransform(&in, nullptr), E_INVALIDARG);
    EXPECT_EQ(f.CheckTransform(nullptr, &out), E_INVALIDARG);
}

TEST(ConverterTypes, OffersTheInputTypeWithTheNewIdentityOnly)
{
    CMediaType in = DvType(MEDIASUBTYPE_dvsd, 720, 576, 32);
    // The flags are set before the graph is built from this type, so they reach the converter
    // through the connection and can be compared with what it offers.
    in.bTemporalCompression = false;
    in.bFixedSizeSamples = true;
    ConverterGraph g(in);
    CMediaType mt;
    EXPECT_EQ(g.converter->GetMediaType(0, &mt), E_UNEXPECTED);  // input not connected

    ASSERT_EQ(g.ConnectInput(), S_OK);
    ASSERT_EQ(g.converter->GetMediaType(0, &mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_KDVC);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(mt.bFixedSizeSamples, in.bFixedSizeSamples);
    EXPECT_EQ(mt.bTemporalCompression, in.bTemporalCompression);
    EXPECT_EQ(mt.lSampleSize, in.lSampleSize);
    // The whole format block stays, DVINFO included; only biCompression changes.
    std::vector<uint8_t> expected = in.FormatBytes();
    // Builds the expected block from the input's own bytes and patches four of them. biCompression
    // lies 16 bytes into the bitmap header, after the size, width and height (4 bytes each) and
    // the planes and bit count (2 each).
    WriteLe32(expected.data() + VideoInfoHeader::kBmiOffset + 16, MakeFourcc("KDVC"));
    EXPECT_EQ(mt.FormatBytes(), expected) << Hex(mt.FormatBytes());

    // Position 1 is past the only offered type and gives a success-class code, while a negative
    // position is an error. A caller testing with SUCCEEDED alone would take the first for a type,
    // so the test also checks that neither call filled one in.
    CMediaType untouched;
    EXPECT_EQ(g.converter->GetMediaType(1, &untouched), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(g.converter->GetMediaType(-1, &untouched), E_INVALIDARG);
    EXPECT_FALSE(untouched.IsValid());

    // The offered type is the one the output connects with.
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    // No type was passed to ConnectDirect, so this one came out of negotiation. Comparing the
    // whole type covers the flags, the sample size and the DVINFO bytes as well.
    CMediaType connected;
    ASSERT_EQ(g.sink->GetPin(0)->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected, mt);
}

TEST(ConverterBuffers, OneBufferOfOneFrameBySize)
{
    // Only 720 by exactly +480 gives 120000 bytes; the other sizes get 144000. The 704x480 case
    // shows that the result comes from the dimensions: DvType gives that type a sample size of
    // 120000, yet the buffer must hold 144000. A negative height is not folded to its absolute
    // value, so -480 counts as not 480.
    struct Case {
        int32_t width, height;
        long bytes;
    } cases[] = {{720, 480, 120000}, {720, 576, 144000}, {720, -480, 144000}, {704, 480, 144000}, {720, 486, 144000}};
    for (const Case& c : cases) {
        ConverterGraph g(DvType(MEDIASUBTYPE_dvsd, c.width, c.height));
        ASSERT_EQ(g.ConnectInput(), S_OK);
        ASSERT_EQ(g.ConnectOutput(), S_OK);
        // These are the properties the allocator holds after the connection, so the whole path
        // through DecideBufferSize is covered. ConnectedFrameBytes must agree with them.
        ALLOCATOR_PROPERTIES p;
        ASSERT_EQ(g.converter->OutputPin()->Allocator()->GetProperties(&p), S_OK);
        EXPECT_EQ(p.cBuffers, 1) << c.width << "x" << c.height;
        EXPECT_EQ(p.cbBuffer, c.bytes) << c.width << "x" << c.height;
        EXPECT_EQ(g.converter->ConnectedFrameBytes(), c.bytes);
    }
}

// An allocator that grants what grant makes of the request, or refuses with refusal.
class CScriptedAllocator final : public IMemAllocator {
public:
    std::function<void(ALLOCATOR_PROPERTIES&)> grant = [](ALLOCATOR_PROPERTIES&) {};
    HRESULT refusal = S_OK;
    ALLOCATOR_PROPERTIES requested;

    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override
    {
        // Recorded before the refusal is considered, so the request can be inspected even when the
        // allocator turns it down.
        requested = *request;
        if (FAILED(refusal)) return refusal;
        *actual = *request;
        // The grant starts as an exact copy of the request, so a case only has to state how it
        // departs from it.
        grant(*actual);
        return S_OK;
    }
    // The remaining methods refuse, which leaves SetProperties as the one source from which
    // DecideBufferSize can learn what was granted.
    HRESULT GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Commit() override { return E_NOTIMPL; }
    HRESULT Decommit() override { return E_NOTIMPL; }
    HRESULT GetBuffer(SamplePtr*) override { return E_NOTIMPL; }
};

TEST(ConverterBuffers, AllocatorThatGrantsLessFailsTheConnection)
{
    ConverterGraph g(DvType(MEDIASUBTYPE_dvsd, 720, 480));
    CScriptedAllocator allocator;
    ALLOCATOR_PROPERTIES request;
    EXPECT_EQ(g.converter->DecideBufferSize(&allocator, &request), E_UNEXPECTED);  // input not connected
    ASSERT_EQ(g.ConnectInput(), S_OK);

    // The request is one buffer of 120000 bytes. A grant of 3 x 200000 is enough, 119999 bytes or
    // zero buffers is not and gives E_FAIL. A refusal by the allocator itself comes back with its
    // own code, here E_OUTOFMEMORY, not as E_FAIL.
    struct Case {
        const char* what;
        std::function<void(ALLOCATOR_PROPERTIES&)> grant;
        HRESULT refusal;
        HRESULT expected;
    } cases[] = {
        {"as asked", [](ALLOCATOR_PROPERTIES&) {}, S_OK, S_OK},
        {"more than asked", [](ALLOCATOR_PROPERTIES& a) { a.cBuffers = 3; a.cbBuffer = 200000; }, S_OK, S_OK},
        {"one byte less", [](ALLOCATOR_PROPERTIES& a) { a.cbBuffer -= 1; }, S_OK, E_FAIL},
        {"no buffer", [](ALLOCATOR_PROPERTIES& a) { a.cBuffers = 0; }, S_OK, E_FAIL},
        {"refused", [](ALLOCATOR_PROPERTIES&) {}, E_OUTOFMEMORY, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        allocator.grant = c.grant;
        allocator.refusal = c.refusal;
        ALLOCATOR_PROPERTIES props;
        // Given fresh for each case, with values the filter has no reason to choose itself, so
        // finding 16 and 8 in the request shows that they were passed through.
        props.cbAlign = 16;
        props.cbPrefix = 8;
        EXPECT_EQ(g.converter->DecideBufferSize(&allocator, &props), c.expected) << c.what;
        // Count and size are the filter's; alignment and prefix stay the caller's.
        EXPECT_EQ(allocator.requested.cBuffers, 1);
        EXPECT_EQ(allocator.requested.cbBuffer, 120000);
        EXPECT_EQ(allocator.requested.cbAlign, 16);
        EXPECT_EQ(allocator.requested.cbPrefix, 8);
    }
}

// A converter driven by hand: one PAL frame, no graph.
struct ConverterSamples : testing::Test {
    CConverterFilter f;
    static constexpr long kFrame = 144000;
    // Transform needs a frame size, which a connected input would have set. Setting it by hand
    // lets these tests run without pins, and gtest builds a new fixture for each test, so no state
    // carries over.
    void SetUp() override { f.SetFrameBytesUnconnected(kFrame); }
};

TEST_F(ConverterSamples, FramesAreCopiedAndShortOnesPaddedWithZeros)
{
    struct Case {
        const char* what;
        size_t length;
    } cases[] = {{"whole frame", kFrame}, {"short frame", 1000}, {"empty sample", 0}, {"four bytes", 4}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> frame = Pattern(c.length, 3);
        // The input buffer has room for a full frame whatever the case; only its actual data
        // length is short. The 0xAA fill is not zero, so a tail left unpadded would show.
        CTestSample in(frame, kFrame), out(kFrame, 0xAA);  // out holds the previous frame's bytes
        ASSERT_EQ(f.Transform(&in, &out), S_OK) << c.what;
        // The output length is a whole frame in every case, the empty sample included. For the
        // 1000-byte case the expected bytes are those 1000 followed by 143000 zeros.
        ASSERT_EQ(out.GetActualDataLength(), kFrame) << c.what;
        std::vector<uint8_t> expected = frame;
        expected.resize(kFrame, 0);
        EXPECT_TRUE(SameBytes(out.Actual(), expected)) << c.what;
    }

    // A sample larger than the output buffer is no DV frame: refused, nothing written past the buffer.
    CTestSample big(Pattern(kFrame + 1, 1)), out(kFrame, 0xAA);
    EXPECT_EQ(f.Transform(&big, &out), E_UNEXPECTED);
    EXPECT_EQ(f.ErrorId(), kErrConversion);
    // Compares the full buffer through Bytes, not Actual, because a refused Transform need not
    // leave a frame-long data length. With 144001 bytes offered, all 144000 output bytes must
    // still be 0xAA, so the size has to be checked before copying starts.
    EXPECT_TRUE(SameBytes(out.Bytes(kFrame), std::vector<uint8_t>(kFrame, 0xAA)));
}

TEST_F(ConverterSamples, PropertiesPassOnlyWhenTheInputAnswersSOk)
{
    // A type attached to a sample is passed on as it is, so this 480-line type need not fit the
    // frame size of the fixture.
    CMediaType attached = DvType(MEDIASUBTYPE_dvsd, 720, 480);
    {
        CTestSample in(Pattern(kFrame, 1)), out(kFrame);
        const REFERENCE_TIME t0 = 400000, t1 = 800000;
        const int64_t m0 = 1, m1 = 2;
        in.SetTime(&t0, &t1);
        in.SetMediaTime(&m0, &m1);
        in.SetSyncPoint(true);
        in.SetPreroll(true);
        in.SetDiscontinuity(true);
        in.SetMediaType(&attached);
        ASSERT_EQ(f.Transform(&in, &out), S_OK);
        REFERENCE_TIME s = 0, e = 0;
        EXPECT_EQ(out.GetTime(&s, &e), S_OK);
        EXPECT_EQ(s, t0);
        EXPECT_EQ(e, t1);
        int64_t ms = 0, me = 0;
        EXPECT_EQ(out.GetMediaTime(&ms, &me), S_OK);
        EXPECT_EQ(ms, m0);
        EXPECT_EQ(me, m1);
        EXPECT_EQ(out.IsSyncPoint(), S_OK);
        EXPECT_EQ(out.IsPreroll(), S_OK);
        EXPECT_EQ(out.IsDiscontinuity(), S_OK);
        CMediaType* type = nullptr;
        ASSERT_EQ(out.GetMediaType(&type), S_OK);
        EXPECT_EQ(*type, attached);
        // The type handed out by GetMediaType belongs to the caller, who must free it.
        DeleteMediaType(type);
    }
    {
        // Flags that are false clear the output's; a time without a stop and media times answered with
        // anything but S_OK are left alone (the output keeps what it had), as is the output's type when the
        // input has none.
        CTestSample in(Pattern(kFrame, 1)), out(kFrame);
        const REFERENCE_TIME t0 = 5, o0 = 1, o1 = 2;
        in.SetTime(&t0, nullptr);
        REFERENCE_TIME a = 0, b = 0;
        // Confirms the precondition of this block: a start without a stop is answered with a
        // success code other than S_OK. A transfer that tested with SUCCEEDED would overwrite the
        // output's time with it.
        ASSERT_EQ(in.GetTime(&a, &b), VFW_S_NO_STOP_TIME);
        // S_FALSE is a success code too, and the test sample still fills in 9 and 10. If the
        // converter copied them, the start read below would be 9 instead of 7.
        in.mediaTimeAnswer = S_FALSE;
        out.SetTime(&o0, &o1);
        const int64_t m0 = 7, m1 = 8;
        out.SetMediaTime(&m0, &m1);
        out.SetSyncPoint(true);
        out.SetPreroll(true);
        out.SetDiscontinuity(true);
        out.SetMediaType(&attached);
        ASSERT_EQ(f.Transform(&in, &out), S_OK);
        REFERENCE_TIME s = 0, e = 0;
        EXPECT_EQ(out.GetTime(&s, &e), S_OK);
        EXPECT_EQ(s, o0);
        EXPECT_EQ(e, o1);
        int64_t ms = 0, me = 0;
        EXPECT_EQ(out.GetMediaTime(&ms, &me), S_OK);
        EXPECT_EQ(ms, m0);
        // Flags behave differently from times: S_FALSE is a valid answer meaning false and is
        // written over the true set beforehand, whereas a time that is not answered with S_OK
        // leaves the old value.
        EXPECT_EQ(out.IsSyncPoint(), S_FALSE);
        EXPECT_EQ(out.IsPreroll(), S_FALSE);
        EXPECT_EQ(out.IsDiscontinuity(), S_FALSE);
        CMediaType* type = nullptr;
        EXPECT_EQ(out.GetMediaType(&type), S_OK);
        DeleteMediaType(type);
    }
}

// Makes one flag getter at a time give an unusable answer and reads from the output how far
// Transform got. The checks fix the order: time, sync point, attached type, preroll,
// discontinuity, and the data length only once all of these have succeeded.
TEST_F(ConverterSamples, AnUnreadablePropertyFailsWith136AfterTheStepsBeforeIt)
{
    enum Which { Sync, Preroll, Discontinuity };
    // Two of the answers, VFW_S_NO_STOP_TIME and 2, are success codes. They must fail all the
    // same, because a flag getter may only answer S_OK or S_FALSE.
    const struct Case {
        Which which;
        HRESULT answer;
    } cases[] = {{Sync, E_FAIL}, {Sync, VFW_S_NO_STOP_TIME}, {Preroll, 2}, {Discontinuity, E_NOTIMPL}};
    const CMediaType attached = DvType(MEDIASUBTYPE_dvsd);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "property " << c.which << " answers " << c.answer);
        // The filter is shared by all cases, so the error must be cleared for the ErrorId check to
        // prove anything about the current one.
        f.ClearFailure();
        CTestSample in(Pattern(kFrame, 1)), out(kFrame);
        const REFERENCE_TIME t0 = 10, t1 = 20;
        in.SetTime(&t0, &t1);
        in.SetSyncPoint(true);
        in.SetPreroll(true);
        in.SetMediaType(&attached);
        (c.which == Sync ? in.syncAnswer : c.which == Preroll ? in.prerollAnswer : in.discontinuityAnswer) = c.answer;
        EXPECT_EQ(f.Transform(&in, &out), E_UNEXPECTED);
        EXPECT_EQ(f.ErrorId(), kErrConversion);
        REFERENCE_TIME s = 0, e = 0;
        EXPECT_EQ(out.GetTime(&s, &e), S_OK);  // the steps before the failing one took effect
        EXPECT_EQ(out.IsSyncPoint() == S_OK, c.which != Sync);
        CMediaType* type = nullptr;
        // The type follows the sync point and precedes preroll, so it is missing only when the
        // sync point was the property that failed.
        EXPECT_EQ(out.GetMediaType(&type) == S_OK, c.which != Sync);
        DeleteMediaType(type);
        // Preroll is set only when the failure comes later, at discontinuity. When preroll itself
        // is the bad answer, the output's flag stays as it was.
        EXPECT_EQ(out.IsPreroll() == S_OK, c.which == Discontinuity);
        EXPECT_EQ(out.GetActualDataLength(), 0);
    }

    // A frame already written to its segment file stays there.
    CScratchDir dir("unreadable");
    ConverterRunSettings settings;
    settings.writeReferences = true;
    settings.baseName = dir / "t.avi";
    f.SetRunSettings(settings);
    const std::vector<uint8_t> frame = Pattern(kFrame, 5);
    CTestSample in(frame), out(kFrame);
    // Fails the last property to be read, so everything before it has already happened.
    in.discontinuityAnswer = E_FAIL;
    EXPECT_EQ(f.Transform(&in, &out), E_UNEXPECTED);
    EXPECT_EQ(f.ErrorId(), kErrConversion);
    // The base name t.avi gives the segment file t.000, which holds the complete chunk although
    // Transform failed. Writing the frame therefore comes before the property transfer and is not
    // rolled back.
    EXPECT_TRUE(SameBytes(Load(dir / "t.000"), SegmentBytes({{"00db", frame}})));
}

TEST(ConverterGraphRun, TheBasePresetsATimeWithoutStopAndTheConverterTheRest)
{
    ConverterGraph g(DvType(MEDIASUBTYPE_dvsd));
    ASSERT_EQ(g.ConnectInput(), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    ASSERT_EQ(g.graph.Run(), S_OK);
    const std::vector<uint8_t> frame = Pattern(144000, 2);
    ASSERT_EQ(g.source->Push(frame,
                             [](CMediaSample& s) {
                                 const REFERENCE_TIME t0 = 5;
                                 s.SetTime(&t0, nullptr);
                                 s.SetPreroll(true);
                                 s.SetSyncPoint(true);
                             }),
              S_OK);
    ASSERT_EQ(g.graph.Stop(), S_OK);
    const auto seen = g.sink->Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(SameBytes(seen[0].data, frame));
    // Transform leaves a time without a stop alone, as the hand-driven test shows, so the start of
    // 5 must have been put on the output sample before Transform ran.
    EXPECT_EQ(seen[0].timeResult, VFW_S_NO_STOP_TIME);
    EXPECT_EQ(seen[0].start, 5);
    // The source set no media time, and the sink must see it as unset, not as zeros.
    EXPECT_EQ(seen[0].mediaTimeResult, VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_TRUE(seen[0].sync);
    EXPECT_TRUE(seen[0].preroll);
    EXPECT_FALSE(seen[0].discontinuity);
}

TEST(ConverterLifecycle, ConnectingAgainClearsTheLastFailure)
{
    CScratchDir dir("reconnect");
    ConverterGraph g(DvType(MEDIASUBTYPE_dvsd));
    CConverterFilter& c = *g.converter;
    ASSERT_EQ(g.ConnectInput(), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    // The directory does not exist, so creating the segment file fails on the first pushed frame
    // and not already when the graph starts to run.
    g.WriteReferences(dir / "no-such-dir/t.avi");
    ASSERT_EQ(g.graph.Run(), S_OK);
    EXPECT_EQ(g.source->Push(Pattern(144000, 1)), E_UNEXPECTED);
    ASSERT_EQ(g.graph.Stop(), S_OK);
    EXPECT_EQ(c.ErrorId(), kErrReferenceCreate);
    g.ReplaceSink();
    EXPECT_EQ(c.ErrorId(), kErrReferenceCreate);  // disconnecting keeps it for the engine to read

    g.WriteReferences(dir / "t.avi");
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    // It is connecting the output that resets the error. The replaced sink and the new settings
    // alone have not been shown to do so.
    EXPECT_EQ(c.ErrorId(), 0);
    ASSERT_EQ(g.graph.Run(), S_OK);
    EXPECT_EQ(g.source->Push(Pattern(144000, 1)), S_OK);
    ASSERT_EQ(g.graph.Stop(), S_OK);
    EXPECT_EQ(c.ErrorId(), 0);

    // A record whose segment file is missing fails the next run; connecting the input again clears that too.
    ASSERT_EQ(g.graph.Run(), S_OK);
    // The pushed sample is a reference record, not a frame, so the converter has to open the file
    // it names, and that file was never written.
    EXPECT_EQ(g.source->Push(RecordBytes(dir / "missing.000", 0)), E_UNEXPECTED);
    ASSERT_EQ(g.graph.Stop(), S_OK);
    ASSERT_EQ(c.ErrorId(), kErrReferenceOpen);
    // Pin 0 is the converter's input. Until now only the output had been reconnected, so this
    // covers the second way of clearing an error.
    ASSERT_EQ(g.graph.Disconnect(c.GetPin(0)), S_OK);
    ASSERT_EQ(g.ConnectInput(), S_OK);
    EXPECT_EQ(c.ErrorId(), 0);
}

TEST(ConverterLifecycle, DisconnectingTheOutputClosesSegmentsAndResetsCounters)
{
    CScratchDir dir("break");
    const std::string old = dir / "old.000";
    const std::vector<uint8_t> oldFrame = Pattern(144000, 9), frame = Pattern(144000, 4);
    Save(old, SegmentBytes({{"00db", oldFrame}}));

    ConverterGraph g(DvType(MEDIASUBTYPE_dvsd));
    CConverterFilter& c = *g.converter;
    ASSERT_EQ(g.ConnectInput(), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    g.WriteReferences(dir / "new.avi");
    // Starting at segment 2 makes the file new.002 and gives the reset to 0, checked further down,
    // something to change.
    c.StartSegmentsAt(2, 0);
    ASSERT_EQ(g.graph.Run(), S_OK);
    ASSERT_EQ(g.source->Push(frame), S_OK);
    ASSERT_EQ(g.source->Push(RecordBytes(old, 0)), S_OK);  // read from old, written to new
    ASSERT_EQ(g.graph.Stop(), S_OK);
    // Stopping the graph closes neither file; only the disconnect below does. The writer's record
    // then already carries index 2, the number of the next frame after 0 and 1.
    EXPECT_TRUE(c.SegmentWriter().FileOpen());
    EXPECT_TRUE(c.SegmentReader().FileOpen());
    EXPECT_EQ(c.SegmentReader().ReadName(), old);
    EXPECT_EQ(c.SegmentWriter().Record().frameIndex, 2u);

    // ReplaceSink drops the graph's reference to the old sink, so it is held here to keep its
    // recorded samples readable.
    const std::shared_ptr<CRecordingSink> firstSink = g.sink;
    g.ReplaceSink();
    EXPECT_FALSE(c.SegmentWriter().FileOpen());
    EXPECT_FALSE(c.SegmentReader().FileOpen());
    // The names are emptied along with the files, so a later run cannot continue with the old base
    // name; it has to be given again before the next connection.
    EXPECT_EQ(c.SegmentWriter().BaseName(), "");
    EXPECT_EQ(c.SegmentReader().ReadName(), "");
    EXPECT_EQ(c.SegmentWriter().Segment(), 0);
    EXPECT_EQ(c.SegmentWriter().Record().frameIndex, 0u);

    // Both frames end up in the new segment, the second one copied out of old.000, so the new file
    // no longer depends on the old one.
    EXPECT_TRUE(SameBytes(Load(dir / "new.002"), SegmentBytes({{"00db", frame}, {"00db", oldFrame}})));
    const auto seen = firstSink->Seen();
    ASSERT_EQ(seen.size(), 2u);
    // With references on, the sink receives records instead of frames. A chunk takes 8 header
    // bytes plus 144000 of payload, so record 0 points to offset 0 and record 1 to 144008, with
    // frame indexes 0 and 1.
    for (size_t k = 0; k < seen.size(); ++k)
        EXPECT_EQ(seen[k].data, RecordBytes(dir / "new.002", static_cast<uint32_t>(k * 144008), static_cast<uint32_t>(k)))
            << Hex(seen[k].data);

    // The next run numbers its segments and frames from 0 again.
    g.WriteReferences(dir / "new.avi");
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    ASSERT_EQ(g.graph.Run(), S_OK);
    ASSERT_EQ(g.source->Push(frame), S_OK);
    ASSERT_EQ(g.graph.Stop(), S_OK);
    ASSERT_EQ(g.sink->Seen().size(), 1u);
    // StartSegmentsAt is not called this time, so the name new.000, the offset 0 and the index 0
    // all come from the reset at disconnect.
    EXPECT_EQ(g.sink->Seen()[0].data, RecordBytes(dir / "new.000", 0, 0));

    // Clearing the graph disconnects the input: the input type's format block goes, its GUIDs stay.
    ASSERT_EQ(g.graph.RemoveFilter(g.source.get()), S_OK);
    // An empty format block is how a disconnected input shows itself here; the subtype alone does
    // not tell, since it keeps its last value.
    EXPECT_EQ(c.InputType().FormatLength(), 0u);
    EXPECT_EQ(c.InputType().subtype, MEDIASUBTYPE_dvsd);
    EXPECT_FALSE(c.SegmentWriter().FileOpen());
}

}  // namespace
