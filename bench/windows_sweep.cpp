// windows_sweep HOSTS_FILE FAULTS_FILE
//
// The single check's echo step on Windows, without the window: reads the
// host list (one per line), checks it as the host sweep does (the system's
// echo checker: name lookups, then one echo request each with the sweep's
// timeout of 1000 ms), writes every host that did not answer to FAULTS_FILE
// and prints "echo_s=<seconds> service=<ping|raw|none>". bench/windows.sh
// runs it under Wine inside a network namespace of its own.

#include "platform/echo_service.h"

#include <QByteArray>
#include <QList>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

bool readLines(const char* path, std::vector<QByteArray>& lines) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    QByteArray all;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        all.append(buf, qsizetype(n));
    std::fclose(f);
    for (const QByteArray& line : all.split('\n')) {
        const QByteArray host = line.trimmed();
        if (!host.isEmpty())
            lines.push_back(host);
    }
    return true;
}

const char* serviceName(sweep::EchoService s) {
    switch (s) {
    case sweep::EchoService::Ping:
        return "ping";
    case sweep::EchoService::Raw:
        return "raw";
    case sweep::EchoService::None:
        break;
    }
    return "none";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s HOSTS_FILE FAULTS_FILE\n", argv[0]);
        return 2;
    }
    std::vector<QByteArray> hosts;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!readLines(argv[1], hosts) || !out) {
        std::fprintf(stderr, "cannot open the files\n");
        return 1;
    }
    // The host sweep's own timeout (monitor/host_sweep.cpp).
    constexpr int kEchoTimeoutMs = 1000;
    const auto checker = platform::echo::makeSystemEchoChecker();
    const auto start = std::chrono::steady_clock::now();
    const sweep::EchoResult r = checker->checkHosts(sweep::HostList(hosts), kEchoTimeoutMs);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    for (size_t i = 0; i < hosts.size(); ++i)
        if (!r.answered(i))
            std::fprintf(out, "%s\n", hosts[i].constData());
    std::fclose(out);
    std::printf("echo_s=%.3f service=%s\n", took.count(), serviceName(r.service));
    return 0;
}
