#include "ui/StubFace.h"

#include <commctrl.h>

#include <utility>

#include "util/Handles.h"
#include "util/UtilsWin.h"

namespace {

StubWindowFace g_face;
int g_activityPosition = 0;
// The bars are drawn when what they show changes for the eye: steps are counted as they come, and
// drawn at most every 50 ms (a timer draws the last ones) and when the work ends. A bar 300 pixels
// wide cannot show 8,000 steps, and drawing each would cost a transfer most of its speed.
constexpr UINT_PTR kDrawTimerId = 0x5042;
constexpr int64_t kDrawIntervalMs = 50;
int64_t g_pendingSteps = 0;
int64_t g_step = 1;
int64_t g_maximum = 0;
int64_t g_lastDraw = 0;
HWND g_monitorWindow = nullptr;
UINT g_monitorMessage = 0;
// The status label's font; the label uses it until the next SetStatusText replaces it.
UniqueGdiObject g_statusFont;

}  // namespace

void SetStubWindowFace(const StubWindowFace& face)
{
    g_face = face;
    g_activityPosition = 0;
    g_pendingSteps = 0;
}

HWND StubWindow() { return g_face.window; }
HWND StubStatusLabel() { return g_face.statusLabel; }
HWND StubProgressBar() { return g_face.progressBar; }
HWND StubActivityBar() { return g_face.activityBar; }

namespace {

void DrawPendingSteps()
{
    if (g_face.window)
        KillTimer(g_face.window, kDrawTimerId);
    g_lastDraw = MillisecondClock();
    if (g_pendingSteps == 0)
        return;
    const int64_t steps = std::exchange(g_pendingSteps, 0);
    const HWND bar = g_face.progressBar;
    const int64_t position = SendMessageA(bar, PBM_GETPOS, 0, 0);
    if (g_step >= 0 && position + steps * g_step <= g_maximum) {
        SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position + steps * g_step), 0);
    } else {
        // Past its end the bar starts over, as each step would have it: stepped one by one, with
        // no drawing in between.
        SendMessageA(bar, WM_SETREDRAW, FALSE, 0);
        for (int64_t i = 0; i < steps; ++i)
            SendMessageA(bar, PBM_STEPIT, 0, 0);
        SendMessageA(bar, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(bar, nullptr, TRUE);
    }
    SendMessageA(g_face.activityBar, PBM_SETPOS, static_cast<WPARAM>(g_activityPosition), 0);
}

VOID CALLBACK DrawTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    DrawPendingSteps();
}

}  // namespace

void StubProgress(int kind, int64_t maximum, int64_t position, int64_t step)
{
    if (kind == 0) {
        g_pendingSteps = 0;
        g_maximum = maximum;
        g_step = step;
        if (g_face.window)
            KillTimer(g_face.window, kDrawTimerId);
        g_lastDraw = MillisecondClock();
        SendMessageA(g_face.progressBar, PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum));
        SendMessageA(g_face.progressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
        SendMessageA(g_face.progressBar, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
        SendMessageA(g_face.activityBar, PBM_SETRANGE32, 0, 5);
        SendMessageA(g_face.activityBar, PBM_SETPOS, 0, 0);
        SendMessageA(g_face.activityBar, PBM_SETSTEP, 1, 0);
        g_activityPosition = 0;
    } else if (kind == 1) {
        ++g_pendingSteps;
        g_activityPosition = (g_activityPosition + 1) % 6;
        if (MillisecondClock() - g_lastDraw >= kDrawIntervalMs)
            DrawPendingSteps();
        else if (g_pendingSteps == 1 && g_face.window)
            SetTimer(g_face.window, kDrawTimerId, static_cast<UINT>(kDrawIntervalMs), DrawTimerProc);
    } else if (kind == 2) {
        DrawPendingSteps();
    }
}

void SetStatusText(const std::string& text, const std::string& fontName, int charset, int fontSize)
{
    const HWND label = g_face.statusLabel;
    if (!label)
        return;
    const bool rightToLeft = charset == 177 || charset == 178;
    SetWindowLongPtrA(label, GWL_EXSTYLE, rightToLeft ? WS_EX_RTLREADING : 0);
    SetWindowLongPtrA(label, GWL_STYLE, WS_CHILD | WS_VISIBLE | (rightToLeft ? SS_RIGHT : 0));
    UniqueGdiObject font(CreateFontA(-PointsToPixels(fontSize), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE,
                                     static_cast<DWORD>(charset & 0xFF), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, fontName.c_str()));
    if (font) {
        SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), TRUE);
        g_statusFont = std::move(font);  // the label has the new one: the old one may go
    }
    SetWindowTextA(label, text.c_str());
}

void SetMonitor(HWND window, UINT message)
{
    g_monitorWindow = window;
    g_monitorMessage = message;
}

void NotifyMonitor(WPARAM code, LPARAM value)
{
    if (g_monitorWindow && g_monitorMessage)
        PostMessageA(g_monitorWindow, g_monitorMessage, code, value);
}
