// A CGI program behind a real web server for the tests: busybox httpd on a
// free port of 127.0.0.1, serving one script from a scratch folder, and raw
// HTTP requests to it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"

extern char** environ;

namespace testutil {

// A port nobody listens on right now.
inline int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// One raw request; the whole answer, or "" when nobody listens.
inline std::string HttpSend(int port, const std::string& request) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        if (write(s, request.data(), request.size()) == ssize_t(request.size())) {
            shutdown(s, SHUT_WR);
            char buf[65536];
            ssize_t n;
            while ((n = read(s, buf, sizeof buf)) > 0) answer.append(buf, size_t(n));
        }
    }
    close(s);
    return answer;
}

inline std::string HttpGet(const std::string& path) {
    return "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

// busybox httpd serving cgi-bin/<script> (a shell script running `command`)
// from dir/www until it goes out of scope.
class CgiServer {
public:
    CgiServer(const ScratchDir& dir, const std::string& script, const std::string& command)
        : path_("/cgi-bin/" + script), port_(FreePort()) {
        std::filesystem::create_directories(dir.path() / "www/cgi-bin");
        const std::string file = dir / ("www/cgi-bin/" + script);
        const std::string text = "#!/bin/sh\nexec " + command + "\n";
        WriteFile(file, std::vector<unsigned char>(text.begin(), text.end()));
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        const std::string listen = "127.0.0.1:" + std::to_string(port_), home = dir / "www";
        const char* argv[] = {"busybox", "httpd", "-f", "-p", listen.c_str(), "-h", home.c_str(), nullptr};
        started_ = posix_spawnp(&pid_, "busybox", nullptr, nullptr, const_cast<char**>(argv), environ) == 0;
    }
    ~CgiServer() {
        if (!started_) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    CgiServer(const CgiServer&) = delete;
    CgiServer& operator=(const CgiServer&) = delete;

    bool started() const { return started_; }
    // The script's address, for requests of the caller's own.
    const std::string& path() const { return path_; }
    std::string Send(const std::string& request) const { return HttpSend(port_, request); }
    // The first answer to a request, waiting up to five seconds for the
    // server to listen.
    std::string FirstAnswer(const std::string& request) const {
        std::string answer;
        for (int i = 0; i < 100 && answer.empty(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            answer = Send(request);
        }
        return answer;
    }

private:
    std::string path_;
    int port_;
    pid_t pid_ = 0;
    bool started_ = false;
};

}  // namespace testutil
