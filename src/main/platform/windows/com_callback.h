#pragma once
// WebView2 takes its completion and event handlers as COM objects with one
// Invoke method. This wraps a C++ callable into such an object, so handlers
// read as lambdas. Without WRL's implements.h, which mingw-w64 lacks.
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace plenavo::win32 {

template <class I, class M>
struct ComCallbackFor;

template <class I, class C, class... A>
struct ComCallbackFor<I, HRESULT (STDMETHODCALLTYPE C::*)(A...)> {
    class Object final : public I {
    public:
        template <class F>
        Object(const IID& iid, F&& f) : iid_(iid), fn_(std::forward<F>(f)) {}

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
            if (!out) return E_POINTER;
            if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
                *out = static_cast<I*>(this);
                AddRef();
                return S_OK;
            }
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
        ULONG STDMETHODCALLTYPE Release() override {
            const ULONG left = --refs_;
            if (left == 0) delete this;
            return left;
        }
        HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
            // An exception must not cross into the web view's code.
            try {
                return fn_(args...);
            } catch (...) {
                return E_FAIL;
            }
        }

    private:
        std::atomic<ULONG> refs_{1};
        const IID& iid_;
        std::function<HRESULT(A...)> fn_;
    };
};

// A new handler object holding one reference, which the caller releases
// after passing it on (ComPtr<I>::Attach does that).
template <class I, class F>
I* com_callback(const IID& iid, F&& f) {
    return new typename ComCallbackFor<I, decltype(&I::Invoke)>::Object(iid, std::forward<F>(f));
}

}  // namespace plenavo::win32
