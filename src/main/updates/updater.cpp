#include "updates/updater.h"

#include "updates/minisign.h"
#include "updates/semver.h"

namespace plenavo::updates {

std::string_view standard_reason(long status) {
    // The IANA HTTP status code registry (RFC 9110 and its companions).
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
    }
}

std::string too_large_text(std::size_t max_body) {
    const bool gib = max_body >= (std::size_t{1} << 30) && max_body % (std::size_t{1} << 30) == 0;
    const std::size_t mib = max_body >> 20;
    const std::string size = gib            ? std::to_string(max_body >> 30) + " GiB"
                             : mib && max_body % (std::size_t{1} << 20) == 0 ? std::to_string(mib) + " MiB"
                                                                          : std::to_string(max_body) + " bytes";
    return "la respuesta supera el tamaño máximo de " + size;
}

std::expected<std::unique_ptr<Updater>, std::string> Updater::create(UpdaterSettings settings, HttpClient& http,
                                                                     PackageInstaller& installer) {
    if (settings.endpoints.empty()) return std::unexpected("Updater does not have any endpoints set.");
    return std::unique_ptr<Updater>(new Updater(std::move(settings), http, installer));
}

std::expected<std::optional<Update>, std::string> Updater::check() {
    std::optional<std::string> transport_error;
    std::optional<std::string> body;
    for (const auto& endpoint : settings_.endpoints) {
        auto address = request_address(endpoint, settings_.current_version, settings_.target);
        auto r = http_.get(address, "application/json", kManifestLimit);
        if (!r) {
            transport_error = r.error();
            continue;
        }
        if (r->status < 200 || r->status > 299) continue;
        if (r->status == 204) return std::nullopt;
        body = std::move(r->body);
        break;
    }
    if (!body) {
        if (transport_error) return std::unexpected(*transport_error);
        return std::unexpected("Could not fetch a valid release JSON from the remote");
    }

    auto manifest = parse_manifest(*body);
    if (!manifest) return std::unexpected(manifest.error());
    auto offered = parse_semver(manifest->version);
    if (!offered) return std::unexpected(offered.error());
    auto current = parse_semver(strip_v(settings_.current_version));
    if (!current) return std::unexpected(current.error());
    if (!is_newer(*offered, *current)) return std::nullopt;

    auto package = pick_package(*manifest, settings_.target);
    if (!package) return std::unexpected(package.error());
    return Update{offered->text(), manifest->pub_date, manifest->notes, std::move(package->url),
                  std::move(package->signature)};
}

std::expected<std::string, std::string> Updater::download_verified(const Update& update) {
    auto r = http_.get(update.url, "application/octet-stream", kPackageLimit);
    if (!r) return std::unexpected(r.error());
    if (r->status < 200 || r->status > 299)
        // No reason phrase (an unregistered code, or HTTP/2) gives the code alone.
        return std::unexpected("`Download request failed with status: " + std::to_string(r->status) +
                               (r->reason.empty() ? "" : " " + r->reason) + "`");
    auto trusted = verify_package(r->body, settings_.public_key, update.signature);
    if (!trusted) return std::unexpected(trusted.error());
    if (auto ok = check_signed_version(*trusted, update.version); !ok) return std::unexpected(ok.error());
    return std::move(r->body);
}

std::expected<InstallOutcome, std::string> Updater::download_and_install(const Update& update) {
    auto package = download_verified(update);
    if (!package) return std::unexpected(package.error());
    return installer_.install(update, *package);
}

}  // namespace plenavo::updates
