// Sample property results and the allocator's pooling and blocking.
#include "platform/media/MediaSample.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

// Checks the status codes of CMediaSample and the pooling of CMemAllocator. The sample tests wrap
// a stack array directly, with no allocator involved, and check that a missing time, flag or type
// is told apart by its result code. The allocator tests go through SetProperties, Commit,
// GetBuffer and Decommit in that order. A SamplePtr gives its buffer back when it is reset or
// destroyed, and the blocking test relies on this to wake a second thread.
TEST(MediaSample, TimeResultsFollowWhatWasSet)
{
    uint8_t buf[16];
    CMediaSample s(buf, sizeof buf);
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(s.GetTime(&a, &b), VFW_E_SAMPLE_TIME_NOT_SET);

    const REFERENCE_TIME start = 400000, stop = 800000;
    s.SetTime(&start, &stop);
    EXPECT_EQ(s.GetTime(&a, &b), S_OK);
    EXPECT_EQ(a, start);
    EXPECT_EQ(b, stop);

    // A start without a stop is still a success code, and GetTime fills in start + 1: here 400000
    // gives a stop of 400001.
    s.SetTime(&start, nullptr);
    EXPECT_EQ(s.GetTime(&a, &b), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(a, start);
    EXPECT_EQ(b, start + 1);

    s.SetTime(nullptr, nullptr);
    EXPECT_EQ(s.GetTime(&a, &b), VFW_E_SAMPLE_TIME_NOT_SET);

    int64_t m0 = 0, m1 = 0;
    EXPECT_EQ(s.GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
    const int64_t f0 = 7, f1 = 8;
    s.SetMediaTime(&f0, &f1);
    EXPECT_EQ(s.GetMediaTime(&m0, &m1), S_OK);
    EXPECT_EQ(m0, 7);
    EXPECT_EQ(m1, 8);
}

TEST(MediaSample, FlagsAnswerOkOrFalse)
{
    uint8_t buf[4];
    CMediaSample s(buf, sizeof buf);
    // Pairs of member function pointers let one loop run the same clear, set, clear sequence on
    // all three flags.
    struct Flag {
        HRESULT (CMediaSample::*is)();
        HRESULT (CMediaSample::*set)(bool);
    };
    for (const Flag f : {Flag{&CMediaSample::IsSyncPoint, &CMediaSample::SetSyncPoint},
                         Flag{&CMediaSample::IsPreroll, &CMediaSample::SetPreroll},
                         Flag{&CMediaSample::IsDiscontinuity, &CMediaSample::SetDiscontinuity}}) {
        EXPECT_EQ((s.*f.is)(), S_FALSE);
        (s.*f.set)(true);
        EXPECT_EQ((s.*f.is)(), S_OK);
        (s.*f.set)(false);
        EXPECT_EQ((s.*f.is)(), S_FALSE);
    }
}

TEST(MediaSample, LengthAndAttachedType)
{
    uint8_t buf[8];
    CMediaSample s(buf, sizeof buf);
    EXPECT_EQ(s.SetActualDataLength(8), S_OK);
    // One byte more than the 8-byte buffer is refused, and the earlier length of 8 must survive
    // the failed call.
    EXPECT_EQ(s.SetActualDataLength(9), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s.GetActualDataLength(), 8);

    // Starts as a non-null dummy, so the null check below proves that GetMediaType writes the
    // pointer even when it answers S_FALSE.
    CMediaType* got = reinterpret_cast<CMediaType*>(1);
    EXPECT_EQ(s.GetMediaType(&got), S_FALSE);
    EXPECT_EQ(got, nullptr);
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    s.SetMediaType(&mt);
    ASSERT_EQ(s.GetMediaType(&got), S_OK);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->majortype, MEDIATYPE_Video);
    // The caller owns the type handed out and has to free it.
    DeleteMediaType(got);
}

TEST(MemAllocator, GrantsWhatIsAskedAndRefusesAbsurdSizes)
{
    auto a = CMemAllocator::Create();
    ALLOCATOR_PROPERTIES req{1, 144000, 1, 0}, actual;
    ASSERT_EQ(a->SetProperties(&req, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 1);
    EXPECT_EQ(actual.cbBuffer, 144000);
    ALLOCATOR_PROPERTIES huge{1, CMemAllocator::kMaxBufferBytes + 1, 1, 0};
    EXPECT_EQ(a->SetProperties(&huge, &actual), E_OUTOFMEMORY);
    SamplePtr s;
    EXPECT_EQ(a->GetBuffer(&s), VFW_E_NOT_COMMITTED);
}

TEST(MemAllocator, GetBufferWaitsForAFreeBufferAndDecommitWakesIt)
{
    auto a = CMemAllocator::Create();
    ALLOCATOR_PROPERTIES req{1, 64, 1, 0}, actual;
    ASSERT_EQ(a->SetProperties(&req, &actual), S_OK);
    ASSERT_EQ(a->Commit(), S_OK);
    SamplePtr held;
    ASSERT_EQ(a->GetBuffer(&held), S_OK);
    EXPECT_EQ(held->GetSize(), 64);

    auto waiter = std::async(std::launch::async, [&] {
        // This local SamplePtr is destroyed before the future becomes ready, so the single buffer
        // is back in the pool when the test calls GetBuffer again.
        SamplePtr s;
        return a->GetBuffer(&s);
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    held.reset();  // the buffer returns to the pool and the waiter takes it
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), S_OK);

    ASSERT_EQ(a->GetBuffer(&held), S_OK);
    auto second = std::async(std::launch::async, [&] {
        SamplePtr s;
        return a->GetBuffer(&s);
    });
    // The second thread may be blocked already or may not have reached GetBuffer yet; both orders
    // must end in VFW_E_NOT_COMMITTED.
    a->Decommit();
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(second.get(), VFW_E_NOT_COMMITTED);
}

}  // namespace
