#pragma once
// The WebView2 SDK header (NuGet Microsoft.Web.WebView2, restored outside the
// clone) as mingw-w64 takes it: the include path holds webview2_shim/ for the
// header's "EventToken.h", and code names interfaces by their IID_* constants
// because the header declares no __uuidof for mingw.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
#include <objidl.h>

#include <WebView2.h>
