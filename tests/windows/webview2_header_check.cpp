// Build check: the WebView2 SDK header compiles with mingw-w64 (through the
// EventToken.h shim) and its interface IDs link, as the IID_* constants the
// Windows program uses instead of __uuidof.
#include <windows.h>

#include "WebView2.h"

int main() {
    const IID* ids[] = {&IID_ICoreWebView2, &IID_ICoreWebView2Controller, &IID_ICoreWebView2Environment,
                        &IID_ICoreWebView2NavigationStartingEventHandler};
    return IsEqualIID(*ids[0], *ids[1]) ? 1 : 0;
}
