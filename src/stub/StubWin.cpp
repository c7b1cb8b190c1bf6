/*
 * Runs the stub's hidden main window and its message loop. WinMain registers a class under
 * StubClassName, creates the window and loops until DestroyMainWindow sets g_quit or GetMessageA
 * stops. WM_CREATE builds the status text and the two progress bars and starts a one-second timer.
 * In the transient agent each tick drives the update cycle; in a launcher the first tick stops the
 * timer and runs StartSetup once, and its result becomes the exit code. After the loop, WinMain
 * clears the window handles passed to SetStubWindowFace, sets the download abort flag and releases
 * the network layer.
 */
#include "stub/StubWin.h"

#include <commctrl.h>

#include "autoupdate/StubAU.h"
#include "autoupdate/ReportOutcome.h"
#include "autoupdate/StubUpdate.h"
#include "inet/InetHTTP.h"
#include "pack/OwnContainer.h"
#include "pack/PackX.h"
#include "pack/UnPack.h"
#include "setup/StubSetup.h"
#include "stub/Stub.h"
#include "ui/StubFace.h"
#include "ui/UMsgBox.h"
#include "util/Files.h"
#include "util/Handles.h"
#include "util/UDebug.h"
#include "util/UtilsWin.h"

namespace {

// Size passed to CentreInWorkArea and CreateWindowExA.
constexpr int kWidth = 492;
constexpr int kHeight = 110;
constexpr UINT_PTR kTimerId = 1;
constexpr int kStatusId = 100;
constexpr int kProgressId = 101;
constexpr int kActivityId = 102;

HWND g_window = nullptr;
UniqueGdiObject g_statusFont;
// Set by DestroyMainWindow, so the loop ends right after WM_DESTROY is dispatched, even before the
// posted quit message arrives.
bool g_quit = false;
// The window runs the agent's update cycle: only in the transient copy. Any other program with
// an agent container (a plain agent copied under another name) is a setup launcher.
bool g_agentTicks = false;
// The launcher's exit code, as its launch ended.
int g_launcherExitCode = 0;

bool RightToLeftCharset()
{
    const int charset = OwnFileInfo().LangCharset();
    // These two charset values move the status text and the activity bar to mirrored positions.
    return charset == 177 || charset == 178;
}

void CreateChildren(HWND window)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    const bool rtl = RightToLeftCharset();
    // With the mirrored layout the status text starts at 122 and the activity bar at 70; otherwise
    // they start at 70 and 416. The icon is drawn at 18, to their left.
    const HWND status = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, rtl ? 122 : 70, 20, 340, 18, window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusId)), instance, nullptr);
    // The font belongs to g_statusFont; WM_SETFONT is sent only when the window and the font both
    // exist.
    g_statusFont.Reset(CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Tahoma"));
    if (status && g_statusFont)
        SendMessageA(status, WM_SETFONT, reinterpret_cast<WPARAM>(g_statusFont.Get()), FALSE);
    const HWND progress = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 70, 38, 392, 13, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressId)), instance, nullptr);
    // Created without WS_VISIBLE, so it stays hidden until other code shows it.
    const HWND activity = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, rtl ? 70 : 416, 20, 46, 13, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kActivityId)), instance, nullptr);
    SetStubWindowFace({window, status, progress, activity});
    // The first tick comes after one second, once the message loop is running.
    SetTimer(window, kTimerId, 1000, nullptr);
}

void Paint(HWND window)
{
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    if (const HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MainIcon"))
        DrawIcon(dc, 18, 20, icon);
    EndPaint(window, &ps);
}

}  // namespace

int32_t AgentCommand(int32_t code, int32_t value)
{
    return AgentCommandResult(code, value);
}

bool CloseMainWindow()
{
    LogLine(".. CloseMainWindow() - Start");
    bool result = true;
    // The first close request only sets the abort flag and is refused. Later requests are refused
    // while RequestUnpackStop returns true; otherwise the window is destroyed.
    if (!DownloadAbortFlag()) {
        SetDownloadAbortFlag(true);
        result = false;
    } else if (RequestUnpackStop()) {
        // Destroyed now, the window would take the work folder away from under the unpacking,
        // and the engine could start on what was left. The unpacking stops instead, and the
        // launch ends the run as after a cancelled disk prompt.
        result = false;
    }
    LogLine(".. CloseMainWindow() - End");
    return result;
}

void DestroyMainWindow()
{
    LogLine(".. DestroyMainWindow() - Start");
    // Can run twice, once for WM_DESTROY and once for WM_QUIT. DeleteSetupWorkFolder acts only on
    // a folder this run made.
    SetDownloadAbortFlag(true);
    DeleteSetupWorkFolder();
    PostQuitMessage(0);
    g_quit = true;
    LogLine(".. DestroyMainWindow() - End");
}

LRESULT CALLBACK StubWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        CreateChildren(window);
        break;
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_TIMER:
        if (g_agentTicks) {
            AgentTick();
        } else {
            // Stopped first, because StartSetup expects it stopped and a tick dispatched during
            // its message boxes would enter it again.
            KillTimer(window, kTimerId);
            g_launcherExitCode = StartSetup();
        }
        return 0;
    case WM_CLOSE:
        // Returning without DefWindowProcA keeps the window.
        if (!CloseMainWindow())
            return 0;
        break;
    case WM_DESTROY:
        TraceLine("- wm_Destroy -");
        DestroyMainWindow();
        break;
    case WM_QUIT:
        TraceLine("- wm_Quit -");
        DestroyMainWindow();
        break;
    case wm_ShutDown:
        // wParam carries the countdown value.
        SetAgentCountdown(static_cast<int32_t>(wParam));
        break;
    case wm_LocalMsg:
        // wParam is the monitor's window and lParam its message; the reply gives this window and
        // the message id for agent commands.
        SetMonitor(reinterpret_cast<HWND>(wParam), static_cast<UINT>(lParam));
        NotifyMonitor(50, reinterpret_cast<LPARAM>(window));
        NotifyMonitor(51, wm_AgentMsg);
        break;
    case wm_AgentMsg:
        return AgentCommand(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
    default:
        // The zero test keeps message 0 from matching when AutoPlayCancelMessage returns 0.
        if (message != 0 && message == AutoPlayCancelMessage())
            return 1;  // refuse the automatic start of a disk inserted while we wait for it
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int StubWin::WinMain()
{
    g_agentTicks = ThisIs_X_AutoUpdate_Exe();
    // The default -1 marks a missing switch, so "/SleepX=0" still counts; n is stored as -n.
    const int64_t sleep = SwitchInt("/SleepX=", -1);
    if (sleep >= 0)
        SetAgentTimerCount(-sleep);

    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = StubWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "MainIcon");
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // Points into the static name, which outlives the class.
    wc.lpszClassName = StubClassName().c_str();
    RegisterClassA(&wc);

    int left = 0, top = 0;
    CentreInWorkArea(kWidth, kHeight, left, top);
    const std::string caption = OwnFileInfo().LangString("s0", "Ulvane Installation Suite");
    // Reset so that an earlier destroy cannot end this loop at once.
    g_quit = false;
    g_window = CreateWindowExA(0, StubClassName().c_str(), caption.c_str(), WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                               left, top, kWidth, kHeight, nullptr, nullptr, instance, nullptr);
    // Every message box of the run speaks the container language's font.
    SetMsgBoxFont(OwnFileInfo().LangFontName(), OwnFileInfo().LangFontSize(), OwnFileInfo().LangCharset());
    if (g_window) {
        // The window never shows in this routine; others can still find it by its class.
        ShowWindow(g_window, SW_HIDE);
        MSG msg;
        // Stops on WM_QUIT (0) and on an error (-1).
        while (!g_quit && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        KillTimer(g_window, kTimerId);
    }
    g_window = nullptr;
    SetStubWindowFace({});
    SetDownloadAbortFlag(true);
    EndOutcomeReports();
    ReleaseWinINet();
    NotifyMonitor(43, 0);
    // The transient agent ends with the update engine's code, every other role with the
    // launcher's.
    return g_agentTicks ? UpdateEngineExitCode() : g_launcherExitCode;
}
