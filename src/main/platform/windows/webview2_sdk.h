#pragma once
// The WebView2 SDK header (NuGet Microsoft.Web.WebView2, restored outside the
// clone) as mingw-w64 takes it: plenavo::webview2 puts a shim for the
// header's "EventToken.h" on the include path, and code names interfaces by
// their IID_* constants because the header declares no __uuidof for mingw.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
#include <objidl.h>

#include <WebView2.h>
