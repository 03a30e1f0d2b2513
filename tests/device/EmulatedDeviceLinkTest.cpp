// The emulated foot switch behind the DeviceLink operations, with its fault controls.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "ReportBytes.h"
#include "device/EmulatedFaults.h"
#include "device/EmulatedFootSwitch.h"

namespace kelvora::test {
namespace {

using namespace std::chrono_literals;

// Exercises an EmulatedDeviceLink through the calls a client makes: open, write a report, read a
// report, release. The fixture's helpers turn payloads into reports and pass them to one link, and
// the tests then compare the answers with what the link recorded as written and stored. Handles,
// queued answers and fault settings live in that link, so a handle has to be opened before the
// request whose answer it is to read. The faults make chosen calls fail, detach the device after a
// count of reports, silence it or make it refuse reports that come too soon. The pacing rule is
// also tested alone, on made-up times instead of sleeps.
class EmulatedLink : public ::testing::Test {
protected:
    // Tests that expect no answer wait out this timeout, so it is kept short. Those that need a
    // read to block set their own.
    EmulatedLink() { link.SetReadTimeout(30ms); }

    DeviceHandle Open() { return link.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID); }

    // Sends the payload as one full report and passes no count, so a caller learns only whether
    // the write was taken.
    bool Write(DeviceHandle handle, const Payload& payload)
    {
        const OutputReport report = Report(payload);
        return link.WriteReport(handle, report.data(), kReportSize, nullptr);
    }

    // An empty result stands for any failed read: a timeout, a detached device and an unknown
    // handle look the same here.
    std::optional<OutputReport> Read(DeviceHandle handle)
    {
        OutputReport report{};
        if (!link.ReadReport(handle, report.data(), kReportSize, nullptr)) return std::nullopt;
        return report;
    }

    // Sends the header with the record's length and pedal, then the pieces in order. It does not
    // send kBegin; a caller that wants one writes it first. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    void WriteRecord(DeviceHandle handle, int pedal, const std::vector<std::uint8_t>& record)
    {
        ASSERT_TRUE(Write(handle, Header(record.size(), pedal)));
        for (const Payload& piece : Pieces(record)) ASSERT_TRUE(Write(handle, piece));
    }

    EmulatedDeviceLink link;
};

TEST_F(EmulatedLink, WritesReachTheDeviceAndReadsReturnItsAnswer)
{
    const DeviceHandle handle = Open();
    ASSERT_NE(handle, kNoDevice);
    EXPECT_EQ(link.GetInputReportLength(handle), kReportSize);
    EXPECT_EQ(link.GetOutputReportLength(handle), kReportSize);

    const std::vector<std::uint8_t> record = {0x08, 0x03, 0x03, 0x04, 0, 0, 0, 0};
    ASSERT_TRUE(Write(handle, kBegin));
    WriteRecord(handle, 1, record);
    // Eight record bytes fit in the one payload of a nine-byte report, after the report ID, so
    // begin, header and a single piece make three reports.
    EXPECT_EQ(link.WrittenReports(),
              (std::vector<OutputReport>{Report(kBegin), Report(Header(8, 1)), Report(Pay({0x08, 0x03, 0x03, 0x04}))}));
    // Pedals count from 1 and records from 0, so pedal 1 is at index 0.
    EXPECT_EQ(link.Records()[0], record);

    ASSERT_TRUE(Write(handle, ReadRequest(1)));
    OutputReport answer{};
    // The filler shows whether the read writes the whole report: the answer's trailing zeros would
    // stay 0xEE if it stopped early.
    answer.fill(0xEE);
    std::uint32_t count = 0;
    ASSERT_TRUE(link.ReadReport(handle, answer.data(), kReportSize, &count));
    EXPECT_EQ(answer, Report(Pay({0x08, 0x03, 0x03, 0x04})));
    EXPECT_EQ(count, kReportSize);
    EXPECT_FALSE(Read(handle)) << "one piece asked for, one piece answered";
}

TEST_F(EmulatedLink, StringAnswerComesInFivePieces)
{
    const DeviceHandle handle = Open();
    link.SetRecord(3, StringRecord(38));
    ASSERT_TRUE(Write(handle, ReadRequest(3)));
    for (const Payload& piece : Pieces(StringRecord(38))) EXPECT_EQ(Read(handle), Report(piece));
    // One more read has to time out, which catches an answer with more pieces than Pieces() gives.
    EXPECT_FALSE(Read(handle));
}

TEST_F(EmulatedLink, OnlyTheFootSwitchIdsOpen)
{
    // One ID is wrong at a time while the other is right, so a link that checked only one of them
    // would fail here.
    EXPECT_EQ(link.OpenDevice(DEVICE_VENDOR_ID, 0x1234), kNoDevice);
    EXPECT_EQ(link.OpenDevice(0x1234, DEVICE_PRODUCT_ID), kNoDevice);
    EXPECT_EQ(link.OpenHandleCount(), 0);
}

TEST_F(EmulatedLink, HandlesAreUniqueAcrossLinksAndForeignHandlesAreRefused)
{
    EmulatedDeviceLink other;
    const DeviceHandle mine = Open();
    const DeviceHandle theirs = other.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    ASSERT_NE(mine, kNoDevice);
    ASSERT_NE(theirs, kNoDevice);
    // If each link numbered its handles by itself, these two could be equal, and a handle from one
    // link would then work on the other.
    EXPECT_NE(mine, theirs);

    EXPECT_FALSE(Write(theirs, kBegin));
    link.ReleaseDevice(theirs);  // a stale handle from elsewhere: harmless
    EXPECT_EQ(link.OpenHandleCount(), 1);
    EXPECT_EQ(other.OpenHandleCount(), 1);
    EXPECT_TRUE(Write(mine, kBegin));
}

TEST_F(EmulatedLink, UnknownAndReleasedHandlesFail)
{
    const DeviceHandle handle = Open();
    // The no-device value, zero and a number far from the one just handed out.
    for (DeviceHandle unknown : {kNoDevice, DeviceHandle{0}, handle + 1000000}) {
        EXPECT_FALSE(Write(unknown, kBegin)) << unknown;
        EXPECT_FALSE(Read(unknown)) << unknown;
        link.ReleaseDevice(unknown);
    }
    // Releasing the unknown handles must not lower the count for the one that is really open.
    EXPECT_EQ(link.OpenHandleCount(), 1);
    link.ReleaseDevice(handle);
    EXPECT_EQ(link.OpenHandleCount(), 0);
    EXPECT_FALSE(Write(handle, kBegin));
    link.ReleaseDevice(handle);  // twice: ignored
    EXPECT_TRUE(link.WrittenReports().empty());
}

TEST_F(EmulatedLink, ReportIdOtherThanZeroIsRefused)
{
    const DeviceHandle handle = Open();
    OutputReport report = Report(kBegin);
    // The first byte is the report ID. The rest is still a valid begin, so the ID alone causes the
    // refusal.
    report[0] = 0x01;
    EXPECT_FALSE(link.WriteReport(handle, report.data(), kReportSize, nullptr));
    EXPECT_TRUE(link.WrittenReports().empty());
}

TEST_F(EmulatedLink, DetachRefusesOpensAndStrandsOldHandles)
{
    const DeviceHandle before = Open();
    link.Detach();
    EXPECT_FALSE(link.Attached());
    EXPECT_EQ(Open(), kNoDevice);
    EXPECT_FALSE(Write(before, kBegin));
    EXPECT_FALSE(Read(before));

    link.Attach();
    EXPECT_FALSE(Write(before, kBegin)) << "a handle from before the detach stays dead";
    const DeviceHandle after = Open();
    ASSERT_NE(after, kNoDevice);
    EXPECT_TRUE(Write(after, kBegin));
    EXPECT_EQ(link.OpenHandleCount(), 2) << "the dead handle still needs releasing";
    link.ReleaseDevice(before);
    link.ReleaseDevice(after);
    EXPECT_EQ(link.OpenHandleCount(), 0);
}

// The answer goes to the handles open when the device sends it, as with a real HID node: a
// piece left unread is not found by the next handle.
TEST_F(EmulatedLink, AnswerLeftUnreadDoesNotReachALaterHandle)
{
    const DeviceHandle first = Open();
    // The answer is queued for the first handle here and goes unread when that handle is released.
    ASSERT_TRUE(Write(first, ReadRequest(1)));
    link.ReleaseDevice(first);
    const DeviceHandle second = Open();
    EXPECT_FALSE(Read(second));
}

TEST_F(EmulatedLink, QueuedAnswersComeFirstAndInOrder)
{
    const DeviceHandle handle = Open();
    // These are queued before the request is written, so the device's own answer for pedal 2 has
    // to come third.
    link.Faults().AnswerWith({Pay({0x0C, 0x04, 0x04, 0x05}), Pay({0x04, 0x05, 0x06})});
    ASSERT_TRUE(Write(handle, ReadRequest(2)));
    EXPECT_EQ(Read(handle), Report(Pay({0x0C, 0x04, 0x04, 0x05})));
    EXPECT_EQ(Read(handle), Report(Pay({0x04, 0x05, 0x06})));
    EXPECT_EQ(Read(handle), Report(Payload{kNoneRecord[0]}));
}

struct NthFailureCase {
    const char* name;
    bool reads;     // fail a read, else a write
    // Counts from 1: a value of 1 fails the very next call.
    int n;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the type's namespace.
// Without it, a failure would print the struct's raw bytes.
void PrintTo(const NthFailureCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface because TestWithParam is itself derived from
// Test, and the fixture would then have two Test bases.
class EmulatedLinkNthFailure : public EmulatedLink,
                               public ::testing::WithParamInterface<NthFailureCase> {};

TEST_P(EmulatedLinkNthFailure, ExactlyTheNthCallFails)
{
    const NthFailureCase& c = GetParam();
    const DeviceHandle handle = Open();
    if (c.reads) {
        link.Faults().FailNthRead(c.n);
        // A read with nothing queued fails too, so there is an answer for each of the five calls
        // and only the fault can cause a failure.
        link.Faults().AnswerWith(std::vector<Payload>(5, Pay({0x08})));
    } else {
        link.Faults().FailNthWrite(c.n);
    }
    // With n = 3, calls 1 and 2 succeed, 3 fails, and 4 and 5 succeed again: the fault fires once
    // and then clears.
    for (int call = 1; call <= 5; ++call) {
        const bool ok = c.reads ? Read(handle).has_value() : Write(handle, kBegin);
        EXPECT_EQ(ok, call != c.n) << "call " << call;
    }
    if (!c.reads) {
        EXPECT_EQ(link.WrittenReports().size(), 4u) << "the failed write reached nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, EmulatedLinkNthFailure,
                         ::testing::Values(NthFailureCase{"NextWrite", false, 1},
                                           NthFailureCase{"ThirdWrite", false, 3},
                                           NthFailureCase{"NextRead", true, 1},
                                           NthFailureCase{"SecondRead", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatedLink, DetachAfterReportsCountsWritesAndReads)
{
    const DeviceHandle handle = Open();
    link.Faults().DetachAfterReports(3);
    EXPECT_TRUE(Write(handle, ReadRequest(1)));  // 1
    EXPECT_TRUE(Read(handle));                   // 2
    EXPECT_TRUE(link.Attached());
    EXPECT_TRUE(Write(handle, kBegin));          // 3: moves, then the device is gone
    EXPECT_FALSE(link.Attached());
    EXPECT_FALSE(Write(handle, kBegin));
    // The read request and the begin. The read counts toward the detach but is not a written
    // report, and the write after the detach is not recorded.
    EXPECT_EQ(link.WrittenReports().size(), 2u);
}

// Lengths above 9 are reported as set, so that callers can be tried with them, but no transfer
// ever moves more than the 9 bytes a report has.
TEST_F(EmulatedLink, LengthsAboveNineNeverMoveMoreThanNineBytes)
{
    link.Faults().SetReportLengths(64, 300);
    const DeviceHandle handle = Open();
    EXPECT_EQ(link.GetInputReportLength(handle), 64);
    EXPECT_EQ(link.GetOutputReportLength(handle), 300);

    // Exactly nine bytes on the heap: reading past them shows under AddressSanitizer.
    const auto out = std::make_unique<std::uint8_t[]>(kReportSize);
    const OutputReport request = Report(ReadRequest(1));
    std::copy(request.begin(), request.end(), out.get());
    std::uint32_t count = 0;
    // The length passed is 300 although the buffer holds nine bytes, so only the link's own limit
    // keeps it from reading beyond the end.
    ASSERT_TRUE(link.WriteReport(handle, out.get(), link.GetOutputReportLength(handle), &count));
    EXPECT_EQ(count, kReportSize);
    EXPECT_EQ(link.WrittenReports().back(), request);

    // Nine bytes followed by a guard that must stay untouched.
    std::array<std::uint8_t, kReportSize + 16> in{};
    in.fill(0xA5);
    // The length passed is 64 but the array has 25 bytes, nine for the report and 16 of guard.
    ASSERT_TRUE(link.ReadReport(handle, in.data(), link.GetInputReportLength(handle), &count));
    EXPECT_EQ(count, kReportSize);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + kReportSize, Report(Payload{0x08}).begin()));
    for (std::size_t i = kReportSize; i < in.size(); ++i) EXPECT_EQ(in[i], 0xA5) << "byte " << i;
}

// A buffer shorter than the report gets only its length; the count says how long the report was,
// so that the caller sees the report did not fit.
TEST_F(EmulatedLink, AShortBufferGetsItsLengthAndTheCountTheWholeReport)
{
    const DeviceHandle handle = Open();
    link.SetRecord(1, {0x08, 0x01, 0x00, 0x04, 0, 0, 0, 0});
    ASSERT_TRUE(Write(handle, ReadRequest(1)));
    std::array<std::uint8_t, kReportSize> in{};
    in.fill(0xA5);
    std::uint32_t count = 0;
    ASSERT_TRUE(link.ReadReport(handle, in.data(), 4, &count));
    EXPECT_EQ(count, kReportSize);
    // The report ID uses up one of the four bytes, so 00 08 01 00 arrive and the record's fourth
    // byte, 0x04, does not. The other five places keep their filler.
    EXPECT_EQ(in, (OutputReport{0x00, 0x08, 0x01, 0x00, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}));
}

TEST_F(EmulatedLink, ReadWithNothingQueuedFailsAfterTheTimeout)
{
    EXPECT_FALSE(Read(Open()));
}

TEST_F(EmulatedLink, SilentDeviceAnswersNothing)
{
    const DeviceHandle handle = Open();
    link.Faults().SetSilent(true);
    // Silence affects only the answer; the write itself still succeeds.
    ASSERT_TRUE(Write(handle, ReadRequest(1)));
    EXPECT_FALSE(Read(handle));
    link.Faults().SetSilent(false);
    EXPECT_FALSE(Read(handle)) << "what the device did not say while silent stays unsaid";
    ASSERT_TRUE(Write(handle, ReadRequest(1)));
    EXPECT_EQ(Read(handle), Report(Payload{0x08}));
}

// A waiting read wakes for input that arrives while it waits, and for a detach. With a read
// timeout of an hour, a read that does not wake hangs the test.
TEST_F(EmulatedLink, WaitingReadWakesForInput)
{
    link.SetReadTimeout(std::chrono::hours(1));
    // Opened before the thread starts, so that the handle is there when the answer is sent.
    const DeviceHandle handle = Open();
    std::thread answer([&] {
        std::this_thread::sleep_for(20ms);
        link.Faults().AnswerWith({Pay({0x08, 0x02, 0x00, 0x00, 0x01})});
    });
    EXPECT_EQ(Read(handle), Report(Pay({0x08, 0x02, 0x00, 0x00, 0x01})));
    // The thread has to be joined before it goes out of scope, or its destructor ends the program.
    answer.join();
}

TEST_F(EmulatedLink, WaitingReadFailsWhenTheDeviceIsDetached)
{
    link.SetReadTimeout(std::chrono::hours(1));
    const DeviceHandle handle = Open();
    std::thread unplug([&] {
        std::this_thread::sleep_for(20ms);
        link.Detach();
    });
    EXPECT_FALSE(Read(handle));
    unplug.join();
}

// ---------------------------------------------------------------- strict pacing

// Each step: a report arriving this long after the one before it, and whether it is taken.
struct PacedReport {
    Payload payload;
    // Measured from the entry before it in the list, even if that one was refused.
    int afterMs;
    bool taken;
};

struct PacingCase {
    const char* name;
    std::vector<PacedReport> reports;
};

void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

class StrictPacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(StrictPacing, TakesAReportOnlyAfterTheGapThePreviousOneNeeds)
{
    ReportPacing pacing;
    // The clock is simulated: it starts at the epoch and moves only by the steps in the case, so
    // the gaps are exact however slow the machine is.
    ReportPacing::Clock::time_point at{};
    int index = 0;
    for (const PacedReport& report : GetParam().reports) {
        at += std::chrono::milliseconds(report.afterMs);
        EXPECT_EQ(pacing.Take(report.payload, at), report.taken) << "report " << ++index;
    }
}

// Each refusal comes one step short of the limit and is followed by the same report on time. In
// TenAfterHeaderAndPiece the reports arrive at 0, 35, 44, 45 and 55 ms: the piece at 44 is only 9
// ms after the header and is refused, the one at 45 is taken, and the next header comes 10 ms
// after that.
INSTANTIATE_TEST_SUITE_P(
    Gaps, StrictPacing,
    ::testing::Values(
        PacingCase{"FirstReportNeedsNoGap", {{kBegin, 0, true}}},
        PacingCase{"ThirtyFiveAfterBegin", {{kBegin, 0, true}, {Header(8, 1), 34, false}, {Header(8, 1), 1, true}}},
        PacingCase{"TenAfterHeaderAndPiece",
                   {{kBegin, 0, true},
                    {Header(8, 1), 35, true},
                    {Pay({0x08, 0x01, 0x00, 0x04}), 9, false},
                    {Pay({0x08, 0x01, 0x00, 0x04}), 1, true},
                    {Header(8, 2), 10, true}}},
        // The refused report does not restart the wait: it is measured from the last one taken.
        PacingCase{"ARefusedReportDoesNotCount",
                   {{Header(8, 1), 0, true}, {Header(8, 1), 5, false}, {Header(8, 1), 5, true}}},
        PacingCase{"NothingAfterAReadRequest",
                   {{ReadRequest(1), 0, true}, {ReadRequest(2), 0, true}, {Header(8, 1), 0, true}}},
        PacingCase{"ABeginAfterAPieceWaitsTen", {{Header(8, 3), 0, true}, {kBegin, 9, false}, {kBegin, 1, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatedLink, StrictPacingRefusesAReportThatComesTooSoon)
{
    const DeviceHandle handle = Open();
    ASSERT_TRUE(Write(handle, kBegin));
    ASSERT_TRUE(Write(handle, Header(8, 1))) << "not strict: no pause needed";

    link.Faults().SetStrictPacing(true);
    // Forgets the two reports written without pacing, so that the count below covers only the
    // strict part.
    link.ClearWrittenReports();
    // Has to be taken although a header was written just before, while pacing was not strict.
    ASSERT_TRUE(Write(handle, kBegin));
    EXPECT_FALSE(Write(handle, Header(8, 1)));
    EXPECT_EQ(link.Faults().ReportsRefusedAsTooSoon(), 1);
    EXPECT_EQ(link.WrittenReports().size(), 1u) << "a refused report reaches nothing";
    // The begin was written before this sleep, so at least the full gap has passed since then. The
    // refused header in between does not restart the wait.
    std::this_thread::sleep_for(ReportPacing::kAfterBegin);
    EXPECT_TRUE(Write(handle, Header(8, 1)));
}

}  // namespace
}  // namespace kelvora::test
