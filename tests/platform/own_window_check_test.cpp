// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The check that a window source can see: the verdicts over time, given once, for a source that
// lists the own window at once, late, never, or lists nothing at all.
#include "platform/own_window_check.h"
#include "tests/support/fake_desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::OwnWindowCheck;
using Verdict = OwnWindowCheck::Verdict;

constexpr const char* kOwn = "Tamble'95 0.5";

struct Case {
    const char* name;
    // What the source lists at each look, one look per 100 ms from the start.
    std::vector<std::vector<std::string>> looks;
    // The verdict at each look.
    std::vector<Verdict> verdicts;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::vector<std::string>> repeat(const std::vector<std::string>& titles, int times)
{
    return std::vector<std::vector<std::string>>(static_cast<std::size_t>(times), titles);
}

std::vector<Verdict> looking(int times)
{
    return std::vector<Verdict>(static_cast<std::size_t>(times), Verdict::Looking);
}

template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class OwnWindowCheckCases : public ::testing::TestWithParam<Case> {};

TEST_P(OwnWindowCheckCases, GivesEachVerdictOnceAndInTime)
{
    const Case& c = GetParam();
    ASSERT_EQ(c.looks.size(), c.verdicts.size());
    const auto start = OwnWindowCheck::Clock::now();
    OwnWindowCheck check(kOwn, start);
    testsupport::FakeWindowList list;
    for (std::size_t i = 0; i < c.looks.size(); ++i) {
        list.windows.clear();
        for (const std::string& title : c.looks[i])
            list.windows.push_back({title});
        const int walksBefore = list.walks;
        const Verdict verdict = check.look(list, start + 100ms * static_cast<int>(i));
        EXPECT_EQ(verdict, c.verdicts[i]) << "at look " << i;
        // Once seen, a look walks nothing.
        EXPECT_EQ(list.walks - walksBefore, i > 0 && c.verdicts[i - 1] == Verdict::Seen ? 0 : 1) << "at look " << i;
    }
}

// 30 looks make 2.9 s: still within the patience; the 31st is at 3 s.
INSTANTIATE_TEST_SUITE_P(
    Sources, OwnWindowCheckCases,
    ::testing::Values(
        Case{"SeenAtOnce", repeat({"Other", kOwn}, 3), {Verdict::Seen, Verdict::Seen, Verdict::Seen}},
        Case{"SeenJustInTime", repeat({"Other"}, 30) + repeat({kOwn}, 2), looking(30) + std::vector{Verdict::Seen, Verdict::Seen}},
        Case{"BlindOnceThenSeenLaterWithoutAnotherVerdict", repeat({"Other"}, 40) + repeat({kOwn}, 2),
             looking(30) + std::vector{Verdict::Blind} + looking(9) + std::vector{Verdict::Seen, Verdict::Seen}},
        Case{"EmptyOnce", repeat({}, 35), looking(30) + std::vector{Verdict::Empty} + looking(4)},
        // A title that only begins with the caption is another program's window.
        Case{"LongerTitleIsNotTheOwnWindow", repeat({std::string(kOwn) + " (copy)"}, 31),
             looking(30) + std::vector{Verdict::Blind}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(BlindSourceNotice, NamesTheSourceInOneLine)
{
    const std::string line = platform::blindSourceNotice("wlroots");
    EXPECT_NE(line.find("\"wlroots\""), std::string::npos) << line;
    EXPECT_NE(line.find("Tamble's own window"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

} // namespace
