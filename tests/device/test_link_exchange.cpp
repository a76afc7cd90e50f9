// The request/reply exchange in application mode: request layouts, reply
// matching, retries, time-outs and payload limits.
#include "link_fixture.h"

#include <cstring>
#include <functional>

using zorsim::Fault;

namespace {

// Group 0, index 6 is the identification parameter. It packs to 0x0600, as the packing test shows.
const zor_param_address kIdent = zor_param(0, 6);

struct BuilderCase {
    const char *name;
    std::function<int(zor_link *)> call;
    // Expected request bytes from offset 1, with the rest of the 64-byte report zero.
    std::vector<uint8_t> expected; // request bytes 1.., the rest must be zero
};

} // namespace

TEST(LinkAddress, PacksIndexHighAndGroupLow)
{
    // The index goes in the high byte and the group in the low byte. Only the low six bits of the
    // group survive: 69 & 0x3F = 5, which gives 0x0205.
    const struct { unsigned group, index; zor_param_address addr; } cases[] = {
        {0, 6, 0x0600}, {6, 0, 0x0006}, {63, 255, 0xFF3F}, {64 + 5, 2, 0x0205},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zor_param(c.group, c.index), c.addr) << c.group << "," << c.index;
}

TEST(LinkTimeouts, StackRestoresInOrderAndEmptyPopGivesDefault)
{
    zor_link link{};
    // A null link is refused with ZOR_LINK_BAD_MODE.
    EXPECT_EQ(zor_link_init(nullptr), ZOR_LINK_BAD_MODE);
    ASSERT_EQ(zor_link_init(&link), 0);
    EXPECT_EQ(link.retries, 3);
    EXPECT_EQ(link.timeout_ms, 50u);

    // Each push saves the current timeout and sets the new one; each pop restores the saved one.
    zor_link_push_timeout(&link, 100);
    zor_link_push_timeout(&link, 5000);
    EXPECT_EQ(link.timeout_ms, 5000u);
    zor_link_pop_timeout(&link);
    EXPECT_EQ(link.timeout_ms, 100u);
    zor_link_pop_timeout(&link);
    EXPECT_EQ(link.timeout_ms, 50u);
    // Set directly to check that popping an empty stack resets to the 50 ms default instead of
    // keeping the current value.
    link.timeout_ms = 777;
    zor_link_pop_timeout(&link); // empty stack
    EXPECT_EQ(link.timeout_ms, 50u);

    // Nodes still on the stack are freed by exit (the leak checker watches).
    zor_link_push_timeout(&link, 1);
    zor_link_push_timeout(&link, 2);
    zor_link_exit(&link);
    EXPECT_EQ(link.timeout_stack, nullptr);
}

class LinkExchangeTest : public LinkSimTest {
protected:
    void SetUp() override
    {
        LinkSimTest::SetUp();
        open();
        link = dev.link;
    }
    zor_link *link = nullptr;
};

TEST_F(LinkExchangeTest, EachRequestBuilderLaysOutItsReport)
{
    const uint8_t two[2] = {0x80, 0x07};
    uint8_t buf[32];
    // Reads carry the group as is in byte 1. Writes and commands carry 0x40 | group (0x41 for
    // group 1, 0x42 for group 2, 0x43 for group 3). Byte 2 is the index, followed by any
    // sub-indices and then the data.
    const BuilderCase cases[] = {
        {"read", [&](zor_link *l) { return zor_link_read(l, kIdent, buf, sizeof buf); }, {0x00, 0x06}},
        {"read_sub", [&](zor_link *l) { return zor_link_read_sub(l, zor_param(3, 2), 5, buf, sizeof buf); },
         {0x03, 0x02, 0x05}},
        {"read_sub2", [&](zor_link *l) { return zor_link_read_sub2(l, zor_param(6, 0), 3, 7, buf, sizeof buf); },
         {0x06, 0x00, 0x03, 0x07}},
        {"write", [&](zor_link *l) { return zor_link_write(l, zor_param(1, 2), two, 2); }, {0x41, 0x02, 0x80, 0x07}},
        {"write_byte", [&](zor_link *l) { return zor_link_write_byte(l, zor_param(0, 0), 0x32); }, {0x40, 0x00, 0x32}},
        {"write_sub", [&](zor_link *l) { return zor_link_write_sub(l, zor_param(3, 2), 4, two, 2); },
         {0x43, 0x02, 0x04, 0x80, 0x07}},
        {"write_sub_byte", [&](zor_link *l) { return zor_link_write_sub_byte(l, zor_param(1, 6), 2, 1); },
         {0x41, 0x06, 0x02, 0x01}},
        {"command", [&](zor_link *l) { return zor_link_command(l, zor_param(2, 14)); }, {0x42, 0x0E}},
    };
    for (const auto &c : cases) {
        // Clearing the log before each case makes log[0] the single request of that case.
        zorsim::clear_log();
        EXPECT_GE(c.call(link), 0) << c.name;
        const auto log = zorsim::log();
        ASSERT_EQ(log.size(), 1u) << c.name;
        const auto &req = log[0].request;
        ASSERT_GE(req.size(), 64u);
        std::vector<uint8_t> want(64, 0);
        std::copy(c.expected.begin(), c.expected.end(), want.begin());
        EXPECT_EQ(std::vector<uint8_t>(req.begin(), req.begin() + 64), want) << c.name;
        EXPECT_FALSE(log[0].refused) << c.name << ": " << log[0].reason;
    }
}

TEST_F(LinkExchangeTest, ReadReturnsEchoCountedLengthAndNeverCopiesPastTheReply)
{
    uint8_t small[5];
    // A 5-byte buffer gets the first 5 payload bytes, and the count returned is 5.
    EXPECT_EQ(zor_link_read(link, kIdent, small, sizeof small), 5);
    EXPECT_EQ(small[0], 4); // firmware major leads the identification payload

    // A capacity larger than a report holds is clamped to the 62 payload bytes.
    std::vector<uint8_t> big(300, 0xEE);
    const int n = zor_link_read(link, kIdent, big.data(), big.size());
    ASSERT_GE(n, 19);
    EXPECT_LE(n, 62);
    // Bytes past the returned count must keep their 0xEE fill, so the read never writes beyond the
    // reply.
    for (size_t i = static_cast<size_t>(n); i < big.size(); ++i)
        ASSERT_EQ(big[i], 0xEE) << "byte " << i << " written";
}

TEST_F(LinkExchangeTest, StaleReplyIsSkippedWithoutResending)
{
    zorsim::inject(Fault::StaleReply);
    uint8_t buf[32] = {};
    EXPECT_GE(zor_link_read(link, kIdent, buf, sizeof buf), 19);
    EXPECT_EQ(buf[0], 4);
    // The stale reply is dropped and the real one read without sending the request again.
    EXPECT_EQ(writes(), 1u);
}

TEST_F(LinkExchangeTest, RefusedReplyEndsTheWaitAtOnceWithBadReply)
{
    zorsim::inject(Fault::Refused);
    EXPECT_EQ(zor_link_write_byte(link, zor_param(0, 0), 50), ZOR_LINK_BAD_REPLY);
    EXPECT_EQ(writes(), 1u);
    // A refusal returns before even one 50 ms time-out has passed.
    EXPECT_LT(elapsed_us(), 50000u);
}

TEST_F(LinkExchangeTest, RetriesUntilTriesAreSpent)
{
    const struct { Fault fault; int count; bool ok; int writes; } cases[] = {
        {Fault::NoReply, 3, true, 4},
        {Fault::NoReply, 4, false, 4},
        {Fault::ShortWrite, 3, true, 4},
        {Fault::ShortWrite, 4, false, 4},
        {Fault::WriteError, 1, false, 1}, // a failed write ends the exchange at once
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(c.fault) << " x" << c.count);
        zorsim::clear_faults();
        zorsim::clear_log();
        zorsim::inject(c.fault, c.count);
        uint8_t buf[32];
        const int r = zor_link_read(link, kIdent, buf, sizeof buf);
        if (c.ok)
            EXPECT_GE(r, 19);
        else
            EXPECT_EQ(r, ZOR_LINK_FAILED); // the exchange's own -6 never leaks out
        EXPECT_EQ(writes(), static_cast<uint64_t>(c.writes));
    }
}

TEST_F(LinkExchangeTest, UnansweredRequestCostsEveryTryItsTimeout)
{
    // Four tries each wait the whole time-out: 4 × 50 ms = 200000 µs by default, or 400000 µs with
    // 100 ms pushed.
    const struct { uint32_t pushed_ms; uint64_t expected_us; } cases[] = {{0, 4 * 50000}, {100, 4 * 100000}};
    for (const auto &c : cases) {
        if (c.pushed_ms)
            zor_link_push_timeout(link, c.pushed_ms);
        zorsim::inject(Fault::NoReply, 4);
        const uint64_t t0 = zorsim::now_us();
        EXPECT_EQ(zor_link_command(link, zor_param(2, 14)), ZOR_LINK_FAILED);
        const uint64_t spent = zorsim::now_us() - t0;
        EXPECT_GE(spent, c.expected_us);
        // Spending less than one extra 50 ms shows no waiting beyond the tries.
        EXPECT_LT(spent, c.expected_us + 50000);
        if (c.pushed_ms)
            zor_link_pop_timeout(link);
    }
}

TEST_F(LinkExchangeTest, UnmatchedReportsBoundEachTryInsteadOfHoldingTheExchange)
{
    // 40 foreign reports: the first try gives up after 32, the resent request
    // finds its answer behind the remaining ones.
    zorsim::inject(Fault::Unsolicited, 1, 0, 40);
    uint8_t buf[32];
    EXPECT_GE(zor_link_read(link, kIdent, buf, sizeof buf), 19);
    EXPECT_EQ(writes(), 2u);
}

TEST_F(LinkExchangeTest, EndlessUnmatchedReportsFailAfterTheTries)
{
    // Four bursts of 1000 reports: every try gives up after its 32, so all four tries are used and
    // the read fails.
    zorsim::inject(Fault::Unsolicited, 4, 0, 1000);
    uint8_t buf[32];
    EXPECT_EQ(zor_link_read(link, kIdent, buf, sizeof buf), ZOR_LINK_FAILED);
    EXPECT_EQ(writes(), 4u);
}

TEST_F(LinkExchangeTest, PayloadLimitsRefuseWithoutSending)
{
    std::vector<uint8_t> data(63, 0);
    // The calls run while the table is being built, before the loop below checks their results.
    const struct { const char *name; int result; } cases[] = {
        {"write 63", zor_link_write(link, zor_param(3, 10), data.data(), 63)},
        {"write_sub 62", zor_link_write_sub(link, zor_param(3, 0), 1, data.data(), 62)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, ZOR_LINK_TOO_LONG) << c.name;
    EXPECT_EQ(writes(), 0u);

    // At the limits the request goes out.
    zor_link_write(link, zor_param(3, 10), data.data(), 62);
    zor_link_write_sub(link, zor_param(3, 0), 1, data.data(), 61);
    EXPECT_EQ(writes(), 2u);
}
