/*
 * Shows a publication's information page. PerformAutoInform downloads the inform file, strips its
 * token and passes the page to ShowInform. ShowInform filters the address through WebAddressOnly
 * and then either opens the address, returns false, or runs RunInformDialog. RunInformDialog
 * builds an InformDialog on its own stack and hands its address to the window through the creation
 * parameter. DialogProc stores that pointer at WM_NCCREATE and serves each later message from it,
 * and the dialog's own message loop runs until WM_DESTROY sets `closed`.
 */
#include "autoupdate/StubInformDlg.h"

#include <richedit.h>

#include "autoupdate/DownloadFileAU.h"
#include "autoupdate/StubAURules.h"
#include "autoupdate/StubAUState.h"
#include "autoupdate/StubGlob.h"
#include "pack/OwnContainer.h"
#include "pack/PackToken.h"
#include "ui/StubFace.h"
#include "util/Files.h"
#include "util/Handles.h"
#include "util/HeldFile.h"
#include "util/PathText.h"
#include "util/SystemLibrary.h"
#include "util/UDebug.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {

constexpr char DialogClass[] = "URichEditBox";
// RICHED32.DLL is loaded before the control is created because that library registers the
// "RICHEDIT" window class used below.
constexpr char RichEditLibrary[] = "RICHED32.DLL";
constexpr char RichEditClass[] = "RICHEDIT";

// Everything of one dialog; it lives in RunInformDialog's frame and its window finds it through
// the window data, so that a dialog opened while another shows keeps each one's own state.
struct InformDialog {
    // An empty address means the dialog has no button and no bottom band. InformLayoutOf, Paint
    // and the button creation all branch on this.
    std::string address;
    HWND window = nullptr;
    HWND text = nullptr;
    HWND button = nullptr;
    // Set at WM_DESTROY; it is the only flag that ends RunInformDialog's loop normally.
    bool closed = false;
};

// The published address when the shell may open it; anything else (a program, a file, a share,
// another scheme) is never handed over: it is logged and the page goes without its button.
std::string WebAddressOnly(const std::string& address)
{
    // An empty address passes through unchanged, since it already means no button.
    if (address.empty() || ShellMayOpen(address))
        return address;
    LogLine("DownloadURL_INFORM refused, not a web address: " + address);
    return std::string();
}

void OpenAddress(const std::string& address)
{
    // A failed open is not reported: the user sees that nothing opened.
    ShellRun(address, "", SW_SHOW);
}

// Recomputes the layout from the current client size on each WM_SIZE, using the same
// InformLayoutOf call as at creation, so the controls follow a resized frame. The button is moved
// only when it was created.
void PlaceControls(const InformDialog& dialog)
{
    RECT client{};
    GetClientRect(dialog.window, &client);
    const InformLayout layout = InformLayoutOf(client.right, client.bottom, !dialog.address.empty());
    MoveWindow(dialog.text, layout.textLeft, layout.textTop, layout.textWidth, layout.textHeight, TRUE);
    if (dialog.button != nullptr)
        MoveWindow(dialog.button, layout.buttonLeft, layout.buttonTop, layout.buttonWidth, layout.buttonHeight,
                   TRUE);
}

// Fills the client area with the window colour. With an address, it also draws a one-pixel dark
// line at lineY and fills a button-face band from bandTop down to the bottom. The old pen is
// selected back before `pen` leaves scope, so the pen is not destroyed while still selected.
void Paint(const InformDialog& dialog)
{
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(dialog.window, &ps);
    RECT client{};
    GetClientRect(dialog.window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    if (!dialog.address.empty()) {
        const InformLayout layout = InformLayoutOf(client.right, client.bottom, true);
        const UniqueGdiObject pen(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW)));
        const HGDIOBJ old = SelectObject(dc, pen.Get());
        MoveToEx(dc, 0, layout.lineY, nullptr);
        LineTo(dc, client.right, layout.lineY);
        SelectObject(dc, old);
        RECT band{0, layout.bandTop, client.right, client.bottom};
        FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
    }
    EndPaint(dialog.window, &ps);
}

LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE carries the &dialog that RunInformDialog passed to CreateWindowExA. Storing it
    // in GWLP_USERDATA lets every later message find this dialog's own state. Messages arriving
    // before it read null and go straight to DefWindowProcA.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        auto* created = static_cast<InformDialog*>(create->lpCreateParams);
        created->window = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* dialog = reinterpret_cast<InformDialog*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (dialog != nullptr) {
        switch (message) {
        // This case returns without DefWindowProcA; the flag alone lets the loop in
        // RunInformDialog stop.
        case WM_DESTROY:
            dialog->closed = true;
            return 1;
        case WM_SIZE:
            PlaceControls(*dialog);
            return 0;
        case WM_PAINT:
            Paint(*dialog);
            return 0;
        case WM_COMMAND:
            // The button was created without an id, so its click is recognised by its handle.
            // WM_CLOSE then reaches DefWindowProcA, which destroys the window and so raises
            // WM_DESTROY.
            if (dialog->button != nullptr && reinterpret_cast<HWND>(lParam) == dialog->button) {
                OpenAddress(dialog->address);
                PostMessageA(window, WM_CLOSE, 0, 0);
            }
            break;
        default:
            break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A negative height asks for a character height in pixels and a positive one for a cell height.
// Only the low byte of `charset` is kept.
HFONT CreateFace(int height, int charset, const std::string& face)
{
    return CreateFontA(height, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE,
                       static_cast<DWORD>(static_cast<BYTE>(charset)), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, FF_SWISS, face.c_str());
}

// Blocks until the window is destroyed or the thread's quit message arrives. The fonts and the
// class registration are scoped to this frame, as is `dialog`, whose address the window keeps.
void RunInformDialog(HWND parent, const std::string& caption, const std::string& buttonCaption, int charset,
                     int fontSize, const std::string& fontName, bool rightToLeft, int height, int width,
                     const std::string& address, const std::string& body)
{
    InformDialog dialog;
    dialog.address = address;
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    LoadSystemLibrary(RichEditLibrary);  // provides "RICHEDIT"; stays loaded with the process
    const UniqueGdiObject buttonFont(CreateFace(-PointsToPixels(fontSize), charset, fontName));
    const UniqueGdiObject textFont(CreateFace(15, charset, InformTextFace(fontName)));
    const ScopedWindowClass registration(instance, DialogClass, DialogProc);

    // Centres the requested width and height on the primary screen.
    const WindowPlace place = CentredPlace(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), width, height);
    dialog.window = CreateWindowExA(WS_EX_DLGMODALFRAME, DialogClass, caption.c_str(),
                                    WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, place.left, place.top,
                                    width, height, parent, nullptr, instance, &dialog);
    if (dialog.window == nullptr)
        return;
    // Right to left adds right alignment and RTL reading order to the read-only text.
    DWORD textStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_WANTRETURN;
    DWORD textExStyle = 0;
    if (rightToLeft) {
        textStyle |= ES_RIGHT;
        textExStyle |= WS_EX_RTLREADING;
    }
    RECT client{};
    GetClientRect(dialog.window, &client);
    const InformLayout layout = InformLayoutOf(client.right, client.bottom, !address.empty());
    dialog.text = CreateWindowExA(textExStyle, RichEditClass, "", textStyle, layout.textLeft, layout.textTop,
                                  layout.textWidth, layout.textHeight, dialog.window, nullptr, instance, nullptr);
    if (dialog.text != nullptr) {
        SendMessageA(dialog.text, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
        SendMessageA(dialog.text, WM_SETFONT, reinterpret_cast<WPARAM>(textFont.Get()), TRUE);
        // The text background matches the COLOR_WINDOW fill that Paint uses.
        SendMessageA(dialog.text, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
        SendMessageA(dialog.text, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(body.c_str()));
    }
    if (!address.empty()) {
        dialog.button = CreateWindowExA(0, "Button", buttonCaption.c_str(), WS_CHILD | WS_VISIBLE, layout.buttonLeft,
                                        layout.buttonTop, layout.buttonWidth, layout.buttonHeight, dialog.window,
                                        nullptr, instance, nullptr);
        if (dialog.button != nullptr) {
            SendMessageA(dialog.button, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont.Get()), TRUE);
            SetWindowLongPtrA(dialog.button, GWLP_USERDATA, 1);
            // Focus and the default-button style let Enter press the button at once.
            SetFocus(dialog.button);
            SetActiveWindow(dialog.window);
            SendMessageA(dialog.button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
    }
    // This dialog's own loop: it ends when this window is destroyed, whatever other windows do.
    MSG msg{};
    // With no window filter, messages of every window of the thread are dispatched here, so other
    // windows keep working while this one shows.
    while (!dialog.closed) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        // A zero return means WM_QUIT was taken. It is posted again with its exit code, and this
        // window is destroyed.
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // the agent's own loop must still see it
            DestroyWindow(dialog.window);
            break;
        }
        if (got == -1)
            break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

// With an empty body and an accepted address, the address is opened and the result is true. With
// an empty body and no accepted address, for example one that ShellMayOpen refuses, the result is
// false. With a non-empty body, the dialog runs and the result is true.
bool ShowInform(HWND parent, const std::string& caption, const std::string& buttonCaption, int charset,
                int fontSize, const std::string& fontName, bool rightToLeft, int height, int width,
                const std::string& address, const std::string& body)
{
    const std::string trimmed = WebAddressOnly(Trim(address));
    if (body.empty() && !trimmed.empty()) {
        OpenAddress(trimmed);
        return true;
    }
    if (body.empty())
        return false;
    RunInformDialog(parent, caption, buttonCaption, charset, fontSize, fontName, rightToLeft, height, width, trimmed,
                    body);
    return true;
}

bool PerformAutoInform()
{
    LogLine("PerformAutoInform() - START ");
    bool result = false;
    TraceLine(" ==== PerformAutoInform-1 ====");
    // The page is fetched from DownloadURL_UPDATE. DownloadURL_INFORM is only the address behind
    // the dialog's button.
    if (!DownloadURL_UPDATE().empty() && !NameOfInformFile().empty()) {
        TraceLine(" ==== PerformAutoInform-2 ====");
        SetAgentState(2);
        NotifyMonitor(41, 1);
        std::string error;
        // The page shown is the very page that passed its checks, read through the handle that held it.
        HeldFile held;
        const bool ok =
            DownloadFileAU(DownloadURL_UPDATE(), NameOfInformFile(), KindInformFile, error, nullptr, &held);
        NotifyMonitor(41, 2);
        if (ok) {
            TraceLine(" ==== PerformAutoInform-3 ====");
            // No more than PublishedDownloadLimit of the published size is read. The file is
            // closed before the dialog, so it is not held while the user reads.
            const std::string page = held.ReadAll(PublishedDownloadLimit(SizeOfInformFile()));
            held.Close();
            const std::string body = TokenFromText(page).rest;
            result = ShowInform(StubWindow(), AutoUpdateText("s34", "New Version"), AutoUpdateText("s35", "Download"),
                                MsgBoxCharSet(), MsgBoxFontSize(), MsgBoxFontName(), false, AutoInformH(),
                                AutoInformW(), DownloadURL_INFORM(), body);
            // Only a page that was shown or opened writes VersionNew as the .original version.
            if (result)
                WriteVersionOriginal(VersionNew());
            TraceLine(" ==== PerformAutoInform-4 ====");
        }
    }
    LogLine("PerformAutoInform() - END " + BoolText(result));
    return result;
}
