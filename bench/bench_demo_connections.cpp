// The demo servers under many idle connections: 400 connections to the application server, each having sent one
// request and read its answer, then left open and silent (and 400 that never send anything), as a client that
// keeps its connections would leave them. Judged by the servers' resident memory above what they held before
// (target: 100 MB at most); how many connections the server refused and whether a normal request is answered
// afterwards are printed beside it.
#include "BenchSupport.h"

#include "demo/DemoServers.h"
#include "support/Loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::connectTo;

constexpr int kConnections = 400;

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Sends one request on the connection and reads until its answer is complete (the body of the known length) or
// the connection ends; true when an answer came.
bool askOnce(int sock) {
    const std::string request = "GET /api/app2/acts?t=0& HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    std::string got;
    char buffer[16384];
    for (;;) {
        pollfd polled{sock, POLLIN, 0};
        if (::poll(&polled, 1, 5000) <= 0) return false;
        const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
        if (n <= 0) return got.rfind("HTTP/1.1 200", 0) == 0;
        got.append(buffer, static_cast<std::size_t>(n));
        const std::size_t end = got.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const std::size_t length = got.find("Content-Length: ");
        if (length == std::string::npos || length > end) continue;
        if (got.size() >= end + 4 + std::stoul(got.substr(length + 16))) return got.rfind("HTTP/1.1 200", 0) == 0;
    }
}

// Whether the server has closed the connection (a refusal, or an answered connection it does not keep).
bool closedByServer(int sock) {
    pollfd polled{sock, POLLIN, 0};
    if (::poll(&polled, 1, 0) <= 0) return false;
    char byte;
    return ::recv(sock, &byte, 1, MSG_DONTWAIT) <= 0;
}

struct Round {
    double grownMegabytes = 0;
    int answered = 0;
    int closed = 0;
    bool nextAnswered = false;
};

Round idleConnections(demo::DemoServers& servers, bool askFirst) {
    const double before = residentMegabytes();
    std::vector<int> socks;
    Round round;
    for (int i = 0; i < kConnections; ++i) {
        const int sock = connectTo(servers.app().port());
        if (sock < 0) continue;
        if (askFirst && askOnce(sock)) ++round.answered;
        socks.push_back(sock);
    }
    // The server's thread takes the connections in as it polls; give it time to have them all.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    round.grownMegabytes = residentMegabytes() - before;
    for (int sock : socks)
        round.closed += closedByServer(sock);
    for (int sock : socks)
        ::close(sock);
    const int next = connectTo(servers.app().port());
    round.nextAnswered = next >= 0 && askOnce(next);
    if (next >= 0) ::close(next);
    return round;
}

} // namespace

int main() {
    demo::DemoServers servers;
    if (!servers.start()) {
        std::fprintf(stderr, "the demo servers did not start: %s\n", servers.lastError().c_str());
        return 1;
    }
    bench::printHeader("demo application server with 400 idle connections");
    const int warm = connectTo(servers.app().port());
    askOnce(warm);
    ::close(warm);
    const Round silent = idleConnections(servers, false);
    const Round asked = idleConnections(servers, true);
    std::printf("never asking: grew %.1f MB, %d closed by the server, next request %s\n", silent.grownMegabytes,
                silent.closed, silent.nextAnswered ? "answered" : "NOT ANSWERED");
    std::printf("one request each: %d answered, grew %.1f MB, %d closed by the server, next request %s\n",
                asked.answered, asked.grownMegabytes, asked.closed, asked.nextAnswered ? "answered" : "NOT ANSWERED");
    bench::printVerdict("resident memory grown by 400 idle connections (never asking)", silent.grownMegabytes, 100,
                        "MB");
    bench::printVerdict("resident memory grown by 400 idle connections (one request each)", asked.grownMegabytes, 100,
                        "MB");
    servers.stop();
    return 0;
}
