// Time from starting the application to its window being shown, which the page asks
// for once it has loaded its settings. Every run gets a fresh HOME and XDG folders (a
// fresh profile: no settings file, no web storage). Prints each run and the median.
//
//   shell_startup_bench <application> [runs]     (needs DISPLAY; see bench/shell/run)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool titled(Display* d, Window w, const char* title) {
    char* name = nullptr;
    bool match = XFetchName(d, w, &name) && name != nullptr && std::string(name) == title;
    if (name != nullptr) XFree(name);
    return match;
}

// Milliseconds until a window with this title is mapped, or -1 after `limit`.
double wait_for_window(Display* d, const char* title, Clock::time_point start, std::chrono::seconds limit) {
    int fd = ConnectionNumber(d);
    while (Clock::now() - start < limit) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && titled(d, e.xmap.window, title)) {
                return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{0, 50000};
        select(fd + 1, &set, nullptr, nullptr, &tv);
    }
    return -1;
}

// The web engine's helper processes outlive the application by a moment and may still
// be removing their own files while the profile is removed.
void remove_profile(const std::filesystem::path& profile) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(profile, error);
        if (!error) return;
        usleep(100000);
    }
    std::fprintf(stderr, "shell_startup_bench: could not remove %s\n", profile.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shell_startup_bench <application> [runs]\n");
        return 2;
    }
    const char* app = argv[1];
    int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "shell_startup_bench: cannot open the display (DISPLAY unset?)\n");
        return 1;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        char tmpl[] = "/tmp/quorvane-bench-XXXXXX";
        std::filesystem::path profile = mkdtemp(tmpl);
        for (const char* sub : {"home", "config", "data", "cache", "state"}) std::filesystem::create_directories(profile / sub);
        auto start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            setenv("HOME", (profile / "home").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (profile / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (profile / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (profile / "cache").c_str(), 1);
            setenv("XDG_STATE_HOME", (profile / "state").c_str(), 1);
            setenv("NO_AT_BRIDGE", "1", 1);
            execl(app, app, static_cast<char*>(nullptr));
            _exit(127);
        }
        double ms = wait_for_window(d, "Quorvane", start, std::chrono::seconds(60));
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        remove_profile(profile);
        if (ms < 0) {
            std::fprintf(stderr, "run %d: the window was not shown within 60 s\n", i + 1);
            return 1;
        }
        std::printf("run %d: %.1f ms\n", i + 1, ms);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("process start to page shown: median %.1f ms over %d runs (min %.1f, max %.1f)\n", times[times.size() / 2], runs,
                times.front(), times.back());
    XCloseDisplay(d);
    return 0;
}
