#pragma once
// The HTTPS client the update service needs: one GET at a time, whole body.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace plenavo::updates {

struct HttpResponse {
    long status = 0;
    std::string reason;  // "Not Found"; the standard phrase when the server sent none
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Transport failures (no connection, TLS, a redirect off https, a stall)
    // are the error; any HTTP status is a response. A body longer than
    // `max_body` (or announced so) ends the transfer with too_large_text().
    virtual std::expected<HttpResponse, std::string> get(std::string_view url, std::string_view accept,
                                                         std::size_t max_body) = 0;
};

// The failure text of a body over `max_body` bytes, e.g. "... de 4 MiB".
std::string too_large_text(std::size_t max_body);

// The standard reason phrase of a status code, empty when unknown.
std::string_view standard_reason(long status);

}  // namespace plenavo::updates
