// Dialog 102 as the program's resources build it: the controls of the template in their order,
// with their ids, classes, styles and places (dialog units mapped by the dialog's own font), the
// dialog's frame and font, its icon, and the texts the start-up puts in.
#include <cstdlib>

#include "text/texts.h"
#include "base/windows/utf16.h"
#include "win32_window_fixture.h"

// After windows.h, which the window's header brings in its own order.
#include <commctrl.h>

namespace {

struct TemplateControl {
    const char* name;
    int id;
    const wchar_t* windowClass;
    RECT dialogUnits;  // x, y, width, height, as the template gives them
    DWORD styleMask;
    DWORD style;
};

// In template order, which is also the tab order. The button is a tab stop, the done notice is
// centred and the hint left-aligned. (The progress bar's border is the control's to draw: with
// common controls v6 it takes the template's WS_BORDER away and lets the theme draw the frame.)
const TemplateControl kControls[] = {
    {"Progress", IDC_PROGRESS, PROGRESS_CLASSW, {7, 7, 230, 14}, 0, 0},
    {"UsbUpdate",
     IDC_USB_UPDATE,
     L"Button",
     {7, 109, 230, 22},
     WS_TABSTOP | BS_TYPEMASK,
     WS_TABSTOP | BS_PUSHBUTTON},
    {"DoneText",
     IDC_DONE_TEXT,
     L"Static",
     {59, 91, 85, 12},
     SS_TYPEMASK | WS_GROUP,
     SS_CENTER | WS_GROUP},
    {"Hint", IDC_HINT, L"Static", {7, 25, 230, 55}, SS_TYPEMASK | WS_GROUP, SS_LEFT | WS_GROUP},
};

bool ExpectChinese() {
    const char* value = std::getenv("TOLVEX_EXPECT_CHINESE");
    return value != nullptr && value[0] == '1';
}

class DialogTemplateTest : public Win32WindowTest {};
class DialogTextsTest : public Win32WindowTest {};

TEST_F(DialogTemplateTest, ControlsInTemplateOrderWithTheirPlacesAndStyles) {
    Start(0);
    HWND dialog = window->Handle();
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const TemplateControl& c : kControls) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(child, nullptr) << "fewer controls than the template has";
        EXPECT_EQ(GetDlgCtrlID(child), c.id);
        wchar_t windowClass[64] = {};
        GetClassNameW(child, windowClass, 64);
        EXPECT_EQ(_wcsicmp(windowClass, c.windowClass), 0) << WideToUtf8(windowClass);
        const DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        EXPECT_EQ(style & c.styleMask, c.style);

        // The dialog manager maps the place and the size each on its own, as this does.
        RECT expected = c.dialogUnits;
        MapDialogRect(dialog, &expected);
        RECT actual;
        GetWindowRect(child, &actual);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.right - actual.left, expected.right);
        EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "more controls than the template has";
}

TEST_F(DialogTemplateTest, FixedFrameOfTheTemplateSizeWithItsFont) {
    Start(0);
    HWND dialog = window->Handle();
    RECT expected{0, 0, 244, 138};
    MapDialogRect(dialog, &expected);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, expected.right);
    EXPECT_EQ(client.bottom, expected.bottom);

    const LONG_PTR style = GetWindowLongPtrW(dialog, GWL_STYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU), WS_POPUP | WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << "the dialog keeps its size";
    const LONG_PTR exStyle = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
    EXPECT_NE(exStyle & WS_EX_APPWINDOW, 0) << "it has a taskbar button of its own";
    EXPECT_NE(exStyle & WS_EX_DLGMODALFRAME, 0);

    // The template's font as the dialog asked for it, whatever face the system substituted.
    LOGFONTW font{};
    ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)),
                         sizeof font, &font),
              0);
    EXPECT_EQ(WideToUtf8(font.lfFaceName), "宋体");
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(font.lfHeight, -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72));
    ReleaseDC(nullptr, screen);
}

TEST_F(DialogTemplateTest, IconHasEverySizeAndServesTheFrameAndTheDrag) {
    Start(0);
    HWND dialog = window->Handle();
    ASSERT_NE(window->Icon(), nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0)),
              window->Icon());
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0)),
              window->Icon());
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_QUERYDRAGICON, 0, 0)),
              window->Icon());

    // The icon group lists its images: a width of 0 stands for 256.
    HRSRC group = FindResourceW(nullptr, MAKEINTRESOURCEW(IDI_MAIN_ICON), MAKEINTRESOURCEW(14));
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, group)));
    const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
    std::vector<int> widths;
    for (WORD i = 0; i < count; ++i) {
        const BYTE width = directory[6 + 14 * i];
        widths.push_back(width == 0 ? 256 : width);
    }
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<int>{16, 32, 48, 256}));
}

// The start-up's texts in the interface language (this test runs twice, see CMakeLists.txt).
TEST_F(DialogTextsTest, StartUpTextsInTheInterfaceLanguage) {
    Start(0);
    const bool chinese = ExpectChinese();
    EXPECT_EQ(Text(window->Handle()), "Tolvex Update v2.00");
    EXPECT_EQ(Text(Control(IDC_USB_UPDATE)), chinese ? "USB 升级" : "USB Update");
    EXPECT_EQ(Text(Control(IDC_DONE_TEXT)), chinese ? "升级成功。" : "Firmware upgraded!");
    EXPECT_EQ(Text(Control(IDC_HINT)),
              chinese ? "1. 按住配对键并插入PC。\r\n\r\n2. 点击 USB 升级按钮，选择升级文件升级。"
                      : "1. Hold down pair button and connect to PC via USB cable.\r\n\r\n2. Click "
                        "\"USB Update\" button and select firmware file.");
    EXPECT_FALSE(IsWindowVisible(Control(IDC_DONE_TEXT))) << "the done notice waits for a success";
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_USB_UPDATE))) << "no controller is plugged in";
}

}  // namespace
