// Finds the first dialog an installer shows and answers it as a person
// pressing Cancel would, printing what it saw (UTF-8) on standard output:
//   message <caption>            for a message box, then its text
//   wizard <caption>             for the installer's wizard window
// Exits 1 when no dialog appears within a minute.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace {

HWND g_found = nullptr;

std::wstring text_of(HWND hwnd) {
    wchar_t buf[4096];
    int n = GetWindowTextW(hwnd, buf, 4096);
    return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

BOOL CALLBACK find_dialog(HWND hwnd, LPARAM) {
    wchar_t cls[64];
    if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 64) && std::wstring(cls) == L"#32770") {
        g_found = hwnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK collect(HWND child, LPARAM out) {
    wchar_t cls[64];
    if (GetClassNameW(child, cls, 64) && std::wstring(cls) == L"Static")
        *reinterpret_cast<std::wstring*>(out) += text_of(child) + L"\n";
    return TRUE;
}

void print(const std::wstring& s) {
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), utf8.data(), n, nullptr, nullptr);
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &wrote, nullptr);
}

}  // namespace

int wmain() {
    for (int i = 0; i < 600 && !g_found; ++i) {
        EnumWindows(find_dialog, 0);
        if (!g_found) Sleep(100);
    }
    if (!g_found) return 1;
    // Let the dialog finish filling in its controls.
    Sleep(500);
    // The wizard keeps its pages in a child with id 1018; a message box has none.
    if (GetDlgItem(g_found, 1018)) {
        print(L"wizard " + text_of(g_found) + L"\n");
    } else {
        std::wstring body;
        EnumChildWindows(g_found, collect, reinterpret_cast<LPARAM>(&body));
        print(L"message " + text_of(g_found) + L"\n" + body);
    }
    PostMessageW(g_found, WM_COMMAND, IDCANCEL, 0);
    return 0;
}
