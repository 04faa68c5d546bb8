// plenavo-fetch: one HTTPS GET for the program's update check, in a process
// of its own so that curl, OpenSSL and their libraries are mapped only while
// a check runs.
//   plenavo-fetch PARENT-PID URL ACCEPT MAX-BODY TIME-LEFT-MS USER-AGENT CONNECT-S STALL-S
// Writes one result (wire.h) on its standard output and exits 0; exits 2 for
// arguments the program would not have written.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <span>
#include <string>

#include "platform/linux/fetch/http_curl.h"
#include "platform/linux/fetch/wire.h"

int main(int argc, char** argv) {
    using namespace plenavo;
    std::span<const char* const> args(const_cast<const char* const*>(argv) + 1, static_cast<std::size_t>(argc - 1));
    if (args.empty()) return 2;
    // A program that quits mid-check leaves no transfer behind it. The
    // signal is armed first, then the parent checked, so a parent gone in
    // between is seen either way.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (std::to_string(getppid()) != args[0]) return 2;
    auto request = linux_platform::read_fetch_arguments(args.subspan(1));
    if (!request) return 2;

    auto deadline = updates::Clock::time_point::max();
    if (request->time_left.count() > 0) deadline = updates::Clock::now() + request->time_left;
    linux_platform::CurlHttpClient client(request->user_agent, {}, request->limits);
    const std::string out =
        linux_platform::encode_fetch_result(client.get(request->url, request->accept, request->max_body, deadline));
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
