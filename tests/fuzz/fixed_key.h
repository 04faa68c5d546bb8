#pragma once
// Written by make_seeds.py: a key pair made by the real minisign tool (the
// secret half was thrown away), a small package and its signatures.
#include <string_view>

namespace fuzz_fixed {
using namespace std::string_view_literals;
inline constexpr std::string_view kPublicKeyFile =
    "untrusted comment: minisign public key 315A164A0074860C\x0a"
    "RWQMhnQAShZaMVvZg8o/QqdN4r8pHAjKJptRuxGdmP2edsT/X8KkyhUO\x0a"
    ""sv;
inline constexpr std::string_view kOtherPublicKeyFile =
    "untrusted comment: minisign public key 4752199CC5D30529\x0a"
    "RWQpBdPFnBlSR8EPw56Whv3hd3sYKF/rDRkjtXtty5zLrnD4F1qQwfZP\x0a"
    ""sv;
inline constexpr std::string_view kPackage =
    "fuzz package\x0a"
    ""sv;
inline constexpr std::string_view kSigPrehashed =
    "untrusted comment: signature from minisign secret key\x0a"
    "RUQMhnQAShZaMassZAX82dYWqqyMXIFMSfCsQyGrzRY/G8kK507hISXts1/hGrqlasjKJoydADi+QsG8e6TnTtb085R3NG28gw8=\x0a"
    "trusted comment: timestamp:1700000000\x09"
    "file:pkg\x09"
    "version:1.5.0\x0a"
    "s8KQce1ihn3h1LsdeKPZcJQ7tOtB4M48NILTMoS3jTgITtLJY2gmC4I9IGgG0xT9bVTPMYvTGXo4bukjX3LJBg==\x0a"
    ""sv;
inline constexpr std::string_view kSigLegacy =
    "untrusted comment: signature from minisign secret key\x0a"
    "RWQMhnQAShZaMSLG8wUNuuqN8fORz5ZhFlQsqU1v8FKtwyUBLdZup22iLgU2ceNkG4KM4YPCY06bJXDi0f2MqtPh/ynVVP7s4w0=\x0a"
    "trusted comment: timestamp:1700000000\x09"
    "file:pkg\x0a"
    "NgDN9xjAfMM29JgdL1q3Yzbw77OVjW2L9pnI5GmBDmidzQzRqNZJsHpbnX+vTn2swwZSWELnAmlNpjMWbNXSDg==\x0a"
    ""sv;
inline constexpr std::string_view kCommentPrehashed =
    "timestamp:1700000000\x09"
    "file:pkg\x09"
    "version:1.5.0"sv;
inline constexpr std::string_view kCommentLegacy =
    "timestamp:1700000000\x09"
    "file:pkg"sv;
}  // namespace fuzz_fixed
