// The stub window's bars under a flood of steps: they are drawn at most every 50 ms, yet end
// exactly where a bar stepped and drawn once per step ends, also when the steps run past its end.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "ui/StubFace.h"
#include "util/UtilsWin.h"

namespace {

class StubProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        window_ = CreateWindowExA(0, "Static", "bars", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 120, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_TRUE(window_);
        for (HWND* bar : {&progress_, &activity_, &reference_})
            *bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 13, window_, nullptr,
                                   nullptr, nullptr);
        SetStubWindowFace({window_, nullptr, progress_, activity_});
    }
    void TearDown() override
    {
        SetStubWindowFace({});
        DestroyWindow(window_);
    }
    // The stub's bars get `steps` steps through the callback; the reference bar the same range
    // and steps as plain messages.
    void Run(int64_t maximum, int64_t position, int64_t steps)
    {
        StubProgress(0, maximum, position, 1);
        SendMessageA(reference_, PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum));
        SendMessageA(reference_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
        SendMessageA(reference_, PBM_SETSTEP, 1, 0);
        for (int64_t i = 0; i < steps; ++i) {
            StubProgress(1, 0, 0, 0);
            SendMessageA(reference_, PBM_STEPIT, 0, 0);
        }
    }
    LRESULT Pos(HWND bar) const { return SendMessageA(bar, PBM_GETPOS, 0, 0); }

    HWND window_ = nullptr, progress_ = nullptr, activity_ = nullptr, reference_ = nullptr;
};

}  // namespace

TEST_F(StubProgressTest, StepsAreDrawnLaterButEndWhereEachStepWouldPutThem)
{
    struct Case {
        int64_t maximum, position, steps;
    };
    // A transfer's range (one step per block and one), a range the steps run past, an empty range.
    for (const Case c : {Case{2561, 1, 2560}, Case{11, 1, 10}, Case{5, 0, 13}, Case{0, 0, 3}}) {
        Run(c.maximum, c.position, c.steps);
        StubProgress(2, 0, 0, 0);
        EXPECT_EQ(Pos(progress_), Pos(reference_)) << c.maximum << " " << c.steps;
        EXPECT_EQ(Pos(activity_), c.steps % 6) << c.maximum << " " << c.steps;
    }
}

TEST_F(StubProgressTest, TheLastStepsAreDrawnByTheWindowsTimer)
{
    Run(1001, 1, 1000);
    // Thousands of steps within a few milliseconds leave some uncounted on the bar until the timer.
    WaitPumping(0, 200);
    EXPECT_EQ(Pos(progress_), 1001);
    EXPECT_EQ(Pos(activity_), 1000 % 6);
}
