#include "platform/linux/http_fetch.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <vector>

#include "platform/linux/footprint_gtk.h"
#include "platform/linux/program_files.h"

extern char** environ;

namespace plenavo::linux_platform {
namespace {

// What the helper writes besides the body: its header line and the reason
// phrase. More than this beyond the body is a helper gone wrong.
constexpr std::size_t kOutputOverhead = 64 * 1024;

// The helper ends the transfer at the deadline itself and says so; this is
// how long it gets to say it before it is stopped.
constexpr auto kGrace = std::chrono::seconds(5);

// The longest the check at start waits for the window's first page before
// its helper starts anyway.
constexpr auto kFirstLoadWait = std::chrono::seconds(10);

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

void reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

}  // namespace

std::optional<std::string> fetch_helper_path() { return file_beside_program({"plenavo-fetch", PLENAVO_FETCH_HELPER}); }

FetchProcessClient::FetchProcessClient(std::string helper, std::string user_agent, StallLimits limits)
    : helper_(std::move(helper)), user_agent_(std::move(user_agent)), limits_(limits) {}

std::expected<updates::HttpResponse, std::string> FetchProcessClient::get(std::string_view url, std::string_view accept,
                                                                          std::size_t max_body,
                                                                          updates::Clock::time_point deadline) {
    const bool bounded = deadline != updates::Clock::time_point::max();
    FetchRequest request{std::string(url), std::string(accept), max_body, {}, user_agent_, limits_};
    if (helper_.empty()) return std::unexpected(std::string(kNoFetchHelper));
    // The check at start goes once the window has its first page, so the
    // helper's start does not slow the start page's.
    wait_for_first_load(std::min(deadline, updates::Clock::now() + kFirstLoadWait));
    if (bounded) {
        request.time_left = std::chrono::ceil<std::chrono::milliseconds>(deadline - updates::Clock::now());
        if (request.time_left.count() <= 0) return std::unexpected(std::string(updates::kNoAnswer));
    }

    std::vector<std::string> args = fetch_arguments(request);
    args.insert(args.begin(), {helper_, std::to_string(getpid())});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Close-on-exec on both ends: the web processes this program starts
    // meanwhile must not hold the helper's output open.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string(kFetchHelperFailed));
    Fd out(fds[0]);
    Fd in(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, in.get(), 1);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, helper_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    in.reset();
    if (spawned != 0) return std::unexpected(std::string(kFetchHelperFailed));

    const std::size_t cap = max_body > std::numeric_limits<std::size_t>::max() - kOutputOverhead
                                ? std::numeric_limits<std::size_t>::max()
                                : max_body + kOutputOverhead;
    const auto stop_at = bounded ? deadline + kGrace : updates::Clock::time_point::max();
    std::string output;
    char buf[64 * 1024];
    for (;;) {
        int wait_ms = -1;
        if (bounded) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(stop_at - updates::Clock::now()).count();
            if (left <= 0) break;
            wait_ms = static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
        }
        pollfd p{out.get(), POLLIN, 0};
        const int ready = poll(&p, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = read(out.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) {
            reap(pid);
            auto result = decode_fetch_result(output, max_body);
            if (!result) return std::unexpected(std::string(kFetchHelperFailed));
            return std::move(*result);
        }
        if (output.size() + static_cast<std::size_t>(n) > cap) break;
        output.append(buf, static_cast<std::size_t>(n));
    }
    // Past the deadline and its grace, or a helper that misbehaves: stopped.
    kill(pid, SIGKILL);
    reap(pid);
    if (bounded && updates::Clock::now() >= stop_at) return std::unexpected(std::string(updates::kNoAnswer));
    return std::unexpected(std::string(kFetchHelperFailed));
}

}  // namespace plenavo::linux_platform
