// Start with Windows against a real registry (Wine's). Run as root under Wine,
// HKEY_LOCAL_MACHINE is writable, so enable lands there; the per-user fallback
// is covered by the in-memory registry of the logic tests.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/registry_win32.h"
#include "autostart/autostart_registry.h"

namespace {

using namespace plenavo;
using autostart::Root;

int failures = 0;
const char* current = "";

#define CHECK(cond)                                                                   \
    do {                                                                              \
        if (!(cond)) {                                                                \
            ++failures;                                                               \
            std::printf("FAIL [%s] %s:%d: %s\n", current, __FILE__, __LINE__, #cond); \
        }                                                                             \
    } while (0)

const wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kApproval[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

struct Raw {
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

// Independent of the adapter: plain calls, so a fault there cannot hide itself.
std::optional<Raw> raw_read(HKEY root, const wchar_t* path) {
    HKEY k;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
    Raw r;
    DWORD size = 0;
    LSTATUS s = RegQueryValueExW(k, L"Plenavo", nullptr, &r.type, nullptr, &size);
    if (s == ERROR_SUCCESS) {
        r.bytes.resize(size);
        s = RegQueryValueExW(k, L"Plenavo", nullptr, &r.type, r.bytes.data(), &size);
        r.bytes.resize(size);
    }
    RegCloseKey(k);
    if (s != ERROR_SUCCESS) return std::nullopt;
    return r;
}

void raw_write(HKEY root, const wchar_t* path, DWORD type, const std::vector<BYTE>& bytes) {
    HKEY k;
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS) {
        std::printf("setup: cannot create key\n");
        ++failures;
        return;
    }
    RegSetValueExW(k, L"Plenavo", 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(k);
}

bool key_exists(HKEY root, const wchar_t* path) {
    HKEY k;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

void reset() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY k;
        if (RegOpenKeyExW(root, kRun, 0, KEY_WRITE, &k) == ERROR_SUCCESS) {
            RegDeleteValueW(k, L"Plenavo");
            RegCloseKey(k);
        }
        RegDeleteKeyW(root, kApproval);
    }
}

std::wstring text_of(const Raw& r) {
    std::wstring s(reinterpret_cast<const wchar_t*>(r.bytes.data()), r.bytes.size() / sizeof(wchar_t));
    return s;
}

std::vector<BYTE> utf16z(const std::wstring& s) {
    const BYTE* p = reinterpret_cast<const BYTE*>(s.c_str());
    return std::vector<BYTE>(p, p + (s.size() + 1) * sizeof(wchar_t));
}

const std::vector<BYTE> kOn = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<BYTE> kOff = {3, 0, 0, 0, 0x10, 0x2A, 0x7C, 0x55, 0x21, 0x0B, 0xDA, 0x01};

bool answers(AutostartStore& s, bool want) {
    auto got = s.is_enabled();
    if (!got) std::printf("  is_enabled error: %s\n", got.error().c_str());
    return got && *got == want;
}

void write_and_read_path_with_spaces() {
    current = "write and read, path with spaces";
    reset();
    auto store = windows_platform::make_autostart_store_for("Plenavo", u"C:\\Program Files\\App\\app.exe");
    CHECK(answers(*store, false));
    CHECK(store->enable().has_value());
    auto run = raw_read(HKEY_LOCAL_MACHINE, kRun);
    CHECK(run && run->type == REG_SZ);
    // Exactly the path, unquoted, one space, the flag, and the NUL.
    CHECK(run && run->bytes == utf16z(L"C:\\Program Files\\App\\app.exe --oculto"));
    CHECK(run && text_of(*run) == std::wstring(L"C:\\Program Files\\App\\app.exe --oculto") + L'\0');
    // A fresh profile has no approval list, and enable does not make one.
    CHECK(!key_exists(HKEY_LOCAL_MACHINE, kApproval));
    CHECK(answers(*store, true));
}

void non_ascii_path() {
    current = "non-ASCII path";
    reset();
    auto store = windows_platform::make_autostart_store_for("Plenavo", u"C:\\Programas\\Aplicaci\u00f3n\\app.exe");
    CHECK(store->enable().has_value());
    auto run = raw_read(HKEY_LOCAL_MACHINE, kRun);
    CHECK(run && run->bytes == utf16z(L"C:\\Programas\\Aplicaci\u00f3n\\app.exe --oculto"));
    CHECK(answers(*store, true));
}

void approval() {
    current = "approval";
    reset();
    auto store = windows_platform::make_autostart_store_for("Plenavo", u"C:\\App\\app.exe");
    raw_write(HKEY_LOCAL_MACHINE, kRun, REG_SZ, utf16z(L"C:\\App\\app.exe --oculto"));
    raw_write(HKEY_LOCAL_MACHINE, kApproval, REG_BINARY, kOff);
    CHECK(answers(*store, false));
    CHECK(store->enable().has_value());
    auto ok = raw_read(HKEY_LOCAL_MACHINE, kApproval);
    CHECK(ok && ok->type == REG_BINARY && ok->bytes == kOn);
    CHECK(answers(*store, true));
    // The user's own list can still switch a machine-wide entry off.
    raw_write(HKEY_CURRENT_USER, kApproval, REG_BINARY, kOff);
    CHECK(answers(*store, false));
    // Shorter than 8 bytes counts as approved.
    raw_write(HKEY_CURRENT_USER, kApproval, REG_BINARY, {3, 1, 1});
    CHECK(answers(*store, true));
}

void disable() {
    current = "disable";
    reset();
    auto store = windows_platform::make_autostart_store_for("Plenavo", u"C:\\App\\app.exe");
    raw_write(HKEY_LOCAL_MACHINE, kRun, REG_SZ, utf16z(L"C:\\App\\app.exe --oculto"));
    raw_write(HKEY_CURRENT_USER, kRun, REG_SZ, utf16z(L"C:\\App\\app.exe --oculto"));
    raw_write(HKEY_CURRENT_USER, kApproval, REG_BINARY, kOn);
    CHECK(answers(*store, true));
    auto done = store->disable();
    if (!done) std::printf("  disable error: %s\n", done.error().c_str());
    CHECK(done.has_value());
    CHECK(!raw_read(HKEY_LOCAL_MACHINE, kRun));
    CHECK(!raw_read(HKEY_CURRENT_USER, kRun));
    CHECK(raw_read(HKEY_CURRENT_USER, kApproval).has_value());
    CHECK(answers(*store, false));
    // Nothing left to delete: the registry's "not found" is a success.
    CHECK(store->disable().has_value());
}

void dword_value() {
    current = "REG_DWORD value";
    reset();
    auto store = windows_platform::make_autostart_store_for("Plenavo", u"C:\\App\\app.exe");
    raw_write(HKEY_LOCAL_MACHINE, kRun, REG_DWORD, {1, 0, 0, 0});
    auto got = store->is_enabled();
    CHECK(!got.has_value());
    if (!got) std::printf("  (expected) %s\n", got.error().c_str());
    CHECK(store->enable().has_value());
    auto run = raw_read(HKEY_LOCAL_MACHINE, kRun);
    CHECK(run && run->type == REG_SZ);
    CHECK(answers(*store, true));
}

void running_executable() {
    current = "running executable";
    reset();
    wchar_t self[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    auto store = windows_platform::make_autostart_store();
    CHECK(store.has_value());
    if (!store) return;
    CHECK((*store)->enable().has_value());
    auto run = raw_read(HKEY_LOCAL_MACHINE, kRun);
    CHECK(run && run->bytes == utf16z(std::wstring(self, n) + L" --oculto"));
    CHECK((*store)->disable().has_value());
}

void adapter_codes() {
    current = "adapter error codes and long values";
    reset();
    windows_platform::Win32Registry reg;
    auto missing = reg.open_key(Root::CurrentUser, "SOFTWARE\\PlenavoNoSuchKey", autostart::access::read);
    CHECK(!missing && missing.error() == autostart::kNotFound);
    auto key =
        reg.create_key(Root::CurrentUser, "SOFTWARE\\PlenavoTest", autostart::access::read | autostart::access::write);
    CHECK(key.has_value());
    if (!key) return;
    auto gone = reg.delete_value(*key, "nothing");
    CHECK(!gone && gone.error() == autostart::kNotFound);
    auto absent = reg.read_value(*key, "nothing");
    CHECK(!absent && absent.error() == autostart::kNotFound);
    autostart::Value big{autostart::value_type::binary, std::vector<std::uint8_t>(5000)};
    for (std::size_t i = 0; i < big.bytes.size(); ++i) big.bytes[i] = static_cast<std::uint8_t>(i * 7);
    CHECK(reg.write_value(*key, "big", big).has_value());
    auto back = reg.read_value(*key, "big");
    CHECK(back && *back == big);
    CHECK(reg.delete_value(*key, "big").has_value());
    reg.close_key(*key);
    RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\PlenavoTest");
    // A read-only handle cannot write: the refusal comes back as access denied.
    auto ro = reg.open_key(Root::CurrentUser, "SOFTWARE", autostart::access::read);
    CHECK(ro.has_value());
    if (ro) {
        auto w = reg.write_value(*ro, "PlenavoProbe", big);
        CHECK(!w && w.error() == autostart::kAccessDenied);
        reg.close_key(*ro);
    }
}

}  // namespace

int main() {
    write_and_read_path_with_spaces();
    non_ascii_path();
    approval();
    disable();
    dword_value();
    running_executable();
    adapter_codes();
    reset();
    if (failures) std::printf("%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
