#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "autostart/autostart_registry.h"

namespace {

using namespace plenavo::autostart;
using Bytes = std::vector<std::uint8_t>;

constexpr Root HKLM = Root::LocalMachine;
constexpr Root HKCU = Root::CurrentUser;
constexpr Hresult kOther = 0x800703F8;  // "registry is corrupt", from to_hresult(1016)

// A registry in memory that enforces handle rights the way Windows does and
// can refuse per root (a regular user's HKLM) or per key (any code).
class MemoryRegistry : public Registry {
public:
    using Path = std::pair<Root, std::string>;
    std::map<Path, std::map<std::string, Value>> keys;
    std::set<Root> write_protected;
    std::set<Path> deny_write;
    std::map<Path, Hresult> refuse;
    std::map<Key, std::pair<Path, std::uint32_t>> open;
    int bad_closes = 0;

    std::expected<Key, Hresult> open_key(Root root, std::string_view path, std::uint32_t rights) override {
        Path p{root, std::string(path)};
        if (auto r = refuse.find(p); r != refuse.end()) return std::unexpected(r->second);
        if (!keys.contains(p)) return std::unexpected(kNotFound);
        if ((rights & access::set_value) && (write_protected.contains(root) || deny_write.contains(p)))
            return std::unexpected(kAccessDenied);
        return handle(p, rights);
    }
    std::expected<Key, Hresult> create_key(Root root, std::string_view path, std::uint32_t rights) override {
        Path p{root, std::string(path)};
        if (auto r = refuse.find(p); r != refuse.end()) return std::unexpected(r->second);
        if (write_protected.contains(root) || deny_write.contains(p)) return std::unexpected(kAccessDenied);
        keys[p];
        return handle(p, rights);
    }
    std::expected<Value, Hresult> read_value(Key key, std::string_view name) override {
        auto& [p, rights] = open.at(key);
        if (!(rights & access::query_value)) return std::unexpected(kAccessDenied);
        auto& values = keys.at(p);
        auto v = values.find(std::string(name));
        if (v == values.end()) return std::unexpected(kNotFound);
        return v->second;
    }
    std::expected<void, Hresult> write_value(Key key, std::string_view name, const Value& value) override {
        auto& [p, rights] = open.at(key);
        if (!(rights & access::set_value)) return std::unexpected(kAccessDenied);
        if (auto r = refuse_writes.find(p); r != refuse_writes.end()) return std::unexpected(r->second);
        keys.at(p)[std::string(name)] = value;
        return {};
    }
    std::expected<void, Hresult> delete_value(Key key, std::string_view name) override {
        auto& [p, rights] = open.at(key);
        if (!(rights & access::set_value)) return std::unexpected(kAccessDenied);
        if (keys.at(p).erase(std::string(name)) == 0) return std::unexpected(kNotFound);
        return {};
    }
    void close_key(Key key) override {
        if (open.erase(key) == 0) ++bad_closes;
    }

    std::map<Path, Hresult> refuse_writes;

    std::optional<Value> get(Root root, std::string_view path) const {
        auto k = keys.find({root, std::string(path)});
        if (k == keys.end()) return std::nullopt;
        auto v = k->second.find("Plenavo");
        if (v == k->second.end()) return std::nullopt;
        return v->second;
    }

private:
    Key next_ = 100;
    Key handle(const Path& p, std::uint32_t rights) {
        open[++next_] = {p, rights};
        return next_;
    }
};

Value text(std::u16string_view s) {
    Bytes b;
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return {value_type::sz, b};
}
Value binary(Bytes b) { return {value_type::binary, std::move(b)}; }

const Bytes kOn = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// What Task Manager leaves: state 3 and a timestamp in the last 8 bytes.
const Bytes kSwitchedOff = {3, 0, 0, 0, 0x10, 0x2A, 0x7C, 0x55, 0x21, 0x0B, 0xDA, 0x01};

struct Entry {
    Root root;
    std::string_view key;
    std::optional<Value> value;  // nullopt: the key exists, empty
};

struct State {
    std::vector<Entry> entries = {};
    std::set<Root> write_protected = {};
    std::map<MemoryRegistry::Path, Hresult> refuse = {};
    std::map<MemoryRegistry::Path, Hresult> refuse_writes = {};
    std::set<MemoryRegistry::Path> deny_write = {};
};

MemoryRegistry make(const State& s) {
    MemoryRegistry r;
    for (const auto& e : s.entries) {
        auto& values = r.keys[{e.root, std::string(e.key)}];
        if (e.value) values["Plenavo"] = *e.value;
    }
    r.write_protected = s.write_protected;
    r.refuse = s.refuse;
    r.refuse_writes = s.refuse_writes;
    r.deny_write = s.deny_write;
    return r;
}

const std::u16string kExe = u"C:\\Program Files\\App\\app.exe";
Settings settings() { return {"Plenavo", kExe}; }

TEST(AutostartRegistry, HresultFormKeepsLow16Bits) {
    EXPECT_EQ(to_hresult(2), kNotFound);
    EXPECT_EQ(to_hresult(5), kAccessDenied);
    EXPECT_EQ(to_hresult(1016), kOther);
    EXPECT_EQ(to_hresult(0x12345), 0x80072345u);
    EXPECT_EQ(to_hresult(0), 0u);
    EXPECT_EQ(to_hresult(static_cast<std::int32_t>(0x80070005u)), kAccessDenied);
}

TEST(AutostartRegistry, RunValueIsUnquotedPathSpaceFlagNulInUtf16le) {
    EXPECT_EQ(run_value_data(kExe), text(u"C:\\Program Files\\App\\app.exe --oculto").bytes);
    // A path outside the BMP goes through as its two units, unchanged.
    EXPECT_EQ(run_value_data(u"C:\\\U0001F600.exe"), text(u"C:\\\U0001F600.exe --oculto").bytes);
    EXPECT_EQ(approved_value_data(), kOn);
}

TEST(AutostartRegistry, ApprovalRuleLooksAtTheLastEightBytesOnly) {
    struct Case {
        Bytes bytes;
        bool approved;
    };
    const Case cases[] = {
        {{}, true},
        {{3, 1, 1, 1, 1, 1, 1}, true},  // shorter than 8
        {{0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{0, 0, 0, 0, 0, 0, 0, 1}, false},
        {{1, 0, 0, 0, 0, 0, 0, 0}, false},  // exactly 8: the first byte counts
        {kOn, true},
        {{3, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {kSwitchedOff, false},
        {{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(approval_allows(c.bytes), c.approved) << ::testing::PrintToString(c.bytes);
}

TEST(AutostartRegistry, TextDecoding) {
    EXPECT_EQ(decode_registry_text(text(u"a\u00e9\U0001F600").bytes).value(), "a\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(decode_registry_text({}).value(), "");
    EXPECT_FALSE(decode_registry_text({'a', 0, 'b'}).has_value());
    EXPECT_FALSE(decode_registry_text({0x00, 0xD8, 'a', 0}).has_value());  // lone high surrogate
    EXPECT_FALSE(decode_registry_text({0x00, 0xDC}).has_value());          // lone low surrogate
}

// nullopt: the operation fails with an error.
using Answer = std::optional<bool>;

TEST(AutostartRegistry, IsEnabledOverRegistryStates) {
    struct Case {
        const char* name;
        State state;
        Answer answer;
    };
    const Case cases[] = {
        {"empty registry", {}, false},
        {"run keys without the value", {{{HKLM, kRunKey, {}}, {HKCU, kRunKey, {}}}}, false},
        {"user entry", {{{HKCU, kRunKey, text(kExe)}}}, true},
        {"machine entry", {{{HKLM, kRunKey, text(kExe)}}}, true},
        {"expandable text", {{{HKCU, kRunKey, Value{value_type::expand_sz, text(u"%x%").bytes}}}}, true},
        {"empty text", {{{HKCU, kRunKey, Value{value_type::sz, {}}}}}, true},
        {"any path counts", {{{HKCU, kRunKey, text(u"D:\\old\\place.exe --oculto")}}}, true},
        {"dword value", {{{HKCU, kRunKey, Value{value_type::dword, {1, 0, 0, 0}}}}}, std::nullopt},
        {"binary value", {{{HKCU, kRunKey, binary({'a', 0})}}}, std::nullopt},
        {"machine dword before a good user entry",
         {{{HKLM, kRunKey, Value{value_type::dword, {1, 0, 0, 0}}}, {HKCU, kRunKey, text(kExe)}}},
         std::nullopt},
        {"odd-length text", {{{HKCU, kRunKey, Value{value_type::sz, {'a', 0, 0}}}}}, std::nullopt},
        {"unpaired surrogate", {{{HKCU, kRunKey, Value{value_type::sz, {0x00, 0xD8, 0, 0}}}}}, std::nullopt},
        {"approved by explorer", {{{HKCU, kRunKey, text(kExe)}, {HKCU, kApprovalKey, binary(kOn)}}}, true},
        {"approval key without the value", {{{HKCU, kRunKey, text(kExe)}, {HKCU, kApprovalKey, {}}}}, true},
        {"switched off by the user",
         {{{HKCU, kRunKey, text(kExe)}, {HKCU, kApprovalKey, binary(kSwitchedOff)}}},
         false},
        {"switched off machine-wide, user entry",
         {{{HKCU, kRunKey, text(kExe)}, {HKLM, kApprovalKey, binary(kSwitchedOff)}}},
         false},
        {"user switch-off applies to a machine entry",
         {{{HKLM, kRunKey, text(kExe)}, {HKCU, kApprovalKey, binary(kSwitchedOff)}}},
         false},
        {"short approval value", {{{HKCU, kRunKey, text(kExe)}, {HKCU, kApprovalKey, binary({3, 1, 1})}}}, true},
        {"only the tail counts",
         {{{HKCU, kRunKey, text(kExe)}, {HKCU, kApprovalKey, binary({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}}},
         true},
        {"switch-off without an entry is still no", {{{HKCU, kApprovalKey, binary(kSwitchedOff)}}}, false},
        {"machine run key unreadable",
         {{{HKCU, kRunKey, text(kExe)}}, {}, {{{HKLM, std::string(kRunKey)}, kAccessDenied}}},
         std::nullopt},
        {"user run key fails", {{}, {}, {{{HKCU, std::string(kRunKey)}, kOther}}}, std::nullopt},
        {"machine entry answers before a broken user key",
         {{{HKLM, kRunKey, text(kExe)}}, {}, {{{HKCU, std::string(kRunKey)}, kOther}}},
         true},
        {"user approval key unreadable",
         {{{HKCU, kRunKey, text(kExe)}}, {}, {{{HKCU, std::string(kApprovalKey)}, kAccessDenied}}},
         std::nullopt},
        {"machine switch-off ends before the unreadable user approval",
         {{{HKCU, kRunKey, text(kExe)}, {HKLM, kApprovalKey, binary(kSwitchedOff)}},
          {},
          {{{HKCU, std::string(kApprovalKey)}, kAccessDenied}}},
         false},
        {"regular user reads everything", {{{HKLM, kRunKey, text(kExe)}}, {HKLM, HKCU}}, true},
    };
    for (const auto& c : cases) {
        MemoryRegistry reg = make(c.state);
        RegistryAutostart store(reg, settings());
        auto got = store.is_enabled();
        if (c.answer) {
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
            EXPECT_EQ(*got, *c.answer) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_FALSE(got.error().empty()) << c.name;
        }
        EXPECT_TRUE(reg.open.empty()) << c.name << ": handle left open";
        EXPECT_EQ(reg.bad_closes, 0) << c.name;
    }
}

struct Expect {
    bool ok;
    std::optional<Value> hklm_run, hkcu_run, hklm_approval, hkcu_approval;
};

void check(const char* name, MemoryRegistry& reg, bool ok, const Expect& e) {
    EXPECT_EQ(ok, e.ok) << name;
    EXPECT_EQ(reg.get(HKLM, kRunKey), e.hklm_run) << name << ": HKLM Run";
    EXPECT_EQ(reg.get(HKCU, kRunKey), e.hkcu_run) << name << ": HKCU Run";
    EXPECT_EQ(reg.get(HKLM, kApprovalKey), e.hklm_approval) << name << ": HKLM approval";
    EXPECT_EQ(reg.get(HKCU, kApprovalKey), e.hkcu_approval) << name << ": HKCU approval";
    EXPECT_TRUE(reg.open.empty()) << name << ": handle left open";
    EXPECT_EQ(reg.bad_closes, 0) << name;
}

TEST(AutostartRegistry, EnableOverRegistryStates) {
    const Value run = text(kExe + u" --oculto");
    const Value on = binary(kOn);
    const Value off = binary(kSwitchedOff);
    const Value dword{value_type::dword, {1, 0, 0, 0}};
    const std::set<Root> user{HKLM};
    struct Case {
        const char* name;
        State state;
        Expect expect;
    };
    const Case cases[] = {
        {"regular user, fresh profile", {{}, user}, {true, {}, run, {}, {}}},
        {"regular user, explorer's list present", {{{HKCU, kApprovalKey, {}}}, user}, {true, {}, run, {}, on}},
        {"elevated run writes machine-wide",
         {{{HKLM, kApprovalKey, {}}, {HKCU, kApprovalKey, {}}}},
         {true, run, {}, on, {}}},
        {"switched off, enabled again",
         {{{HKCU, kRunKey, text(u"C:\\old.exe --oculto")}, {HKCU, kApprovalKey, off}}, user},
         {true, {}, run, {}, on}},
        {"dword overwritten with text", {{{HKCU, kRunKey, dword}}, user}, {true, {}, run, {}, {}}},
        {"other machine failure does not fall back",
         {{}, {}, {{{HKLM, std::string(kRunKey)}, kOther}}},
         {false, {}, {}, {}, {}}},
        {"approval refused machine-wide falls back, machine value stays",
         {{{HKLM, kApprovalKey, {}}, {HKCU, kApprovalKey, {}}}, {}, {}, {}, {{HKLM, std::string(kApprovalKey)}}},
         {true, run, run, {}, on}},
        {"approval write fails: run value left in place",
         {{{HKCU, kApprovalKey, off}}, user, {}, {{{HKCU, std::string(kApprovalKey)}, kOther}}},
         {false, {}, run, {}, off}},
        {"both roots refuse", {{}, {HKLM, HKCU}}, {false, {}, {}, {}, {}}},
        {"user approval key broken",
         {{}, user, {{{HKCU, std::string(kApprovalKey)}, kOther}}},
         {false, {}, run, {}, {}}},
    };
    for (const auto& c : cases) {
        MemoryRegistry reg = make(c.state);
        RegistryAutostart store(reg, settings());
        auto got = store.enable();
        check(c.name, reg, got.has_value(), c.expect);
        if (got) {
            // Whatever the state before, a successful enable reads back as on.
            EXPECT_EQ(store.is_enabled(), true) << c.name;
        }
    }
}

TEST(AutostartRegistry, DisableOverRegistryStates) {
    const Value run = text(kExe + u" --oculto");
    const Value off = binary(kSwitchedOff);
    const std::set<Root> user{HKLM};
    struct Case {
        const char* name;
        State state;
        Expect expect;
        Answer after;
    };
    const Case cases[] = {
        {"nothing there", {{}, user}, {true, {}, {}, {}, {}}, false},
        {"run keys without the value", {{{HKLM, kRunKey, {}}, {HKCU, kRunKey, {}}}}, {true, {}, {}, {}, {}}, false},
        {"user entry", {{{HKCU, kRunKey, run}}, user}, {true, {}, {}, {}, {}}, false},
        {"elevated run removes both", {{{HKLM, kRunKey, run}, {HKCU, kRunKey, run}}}, {true, {}, {}, {}, {}}, false},
        {"machine entry from a regular user: passed over",
         {{{HKLM, kRunKey, run}}, user},
         {true, run, {}, {}, {}},
         true},
        {"approvals untouched",
         {{{HKCU, kRunKey, run}, {HKCU, kApprovalKey, off}, {HKLM, kApprovalKey, off}}, user},
         {true, {}, {}, off, off},
         false},
        {"other machine failure stops before the user entry",
         {{{HKCU, kRunKey, run}}, {}, {{{HKLM, std::string(kRunKey)}, kOther}}},
         {false, {}, run, {}, {}},
         std::nullopt},
        {"user access denied is an error", {{{HKCU, kRunKey, run}}, {HKLM, HKCU}}, {false, {}, run, {}, {}}, true},
    };
    for (const auto& c : cases) {
        MemoryRegistry reg = make(c.state);
        RegistryAutostart store(reg, settings());
        auto got = store.disable();
        check(c.name, reg, got.has_value(), c.expect);
        auto after = store.is_enabled();
        if (c.after)
            EXPECT_EQ(after, *c.after) << c.name;
        else
            EXPECT_FALSE(after.has_value()) << c.name;
    }
}

TEST(AutostartRegistry, ErrorsNameTheFailingPlace) {
    MemoryRegistry reg = make({{}, {HKLM, HKCU}});
    RegistryAutostart store(reg, settings());
    auto got = store.enable();
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().find("HKEY_CURRENT_USER"), std::string::npos) << got.error();
    EXPECT_NE(got.error().find("0x80070005"), std::string::npos) << got.error();
}

}  // namespace
