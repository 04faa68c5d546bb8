// WebView2.h includes "EventToken.h"; mingw-w64 ships it as eventtoken.h and
// this build runs on a case-sensitive file system.
#pragma once
#include <eventtoken.h>
