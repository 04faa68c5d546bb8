#pragma once
// The one window procedure of every window the program registers a class
// for: it finds the C++ object behind the window in GWLP_USERDATA and hands
// the message to one of its member functions.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace plenavo::win32 {

// Owner is known to the window in one of two ways: passed as CreateWindowExW's
// last argument (lpCreateParams), taken here at WM_NCCREATE so that the
// messages of creation already reach it; or stored by the owner itself with
// SetWindowLongPtrW(GWLP_USERDATA) once CreateWindowExW has returned, where its
// handler needs the window's handle in a member first. Until then, and after
// the owner has cleared the slot, the system's defaults answer.
//
// A C++ exception must not unwind through the system's frames between
// DispatchMessageW (or a SendMessageW from anywhere) and here: Microsoft's
// article "Exceptions that are thrown from an application that runs in a
// 64-bit version of Windows are ignored" (KB976038) tells how such a callback
// from the kernel loses or swallows them. So a handler that throws leaves the
// message to the defaults.
template <class Owner, LRESULT (Owner::*Handler)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        if (cs && cs->lpCreateParams)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!owner) return DefWindowProcW(hwnd, msg, wp, lp);
    try {
        return (owner->*Handler)(hwnd, msg, wp, lp);
    } catch (...) {
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace plenavo::win32
