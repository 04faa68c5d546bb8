#pragma once
// The HTTPS client the update service needs: one GET at a time, whole body.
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
    // Transport failures (no connection, TLS, a redirect off https) are the
    // error; any HTTP status is a response.
    virtual std::expected<HttpResponse, std::string> get(std::string_view url, std::string_view accept) = 0;
};

// The standard reason phrase of a status code, empty when unknown.
std::string_view standard_reason(long status);

}  // namespace plenavo::updates
