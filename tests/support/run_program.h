#pragma once
// Helper programs of the tests: runProgram runs one (nft, for one) to its end
// within a bound, with the bytes for its standard input in and its exit code
// and standard output back; a ChildProcess runs one beside the test (a
// server, a responder) until it is stopped.
//
// Children are made with posix_spawn, which runs only the C library's own
// code until the exec. QProcess would do: its vfork child runs intercepted
// calls in our memory, on this thread's sanitizer state, and the
// ThreadSanitizer build then reports races that never happened (a lookup
// record freed on its helper thread, long after the caller let it go).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace spawning {

// Starts argv[0], looked up in PATH, with `in` and `out` (where not -1) as its
// standard input and output, and gives its pid and a pidfd that polls
// readable once it has ended. False when either cannot be had; a child that
// started all the same is killed and reaped.
inline bool spawn(const std::vector<std::string>& argv, int in, int out, pid_t& pid, int& pidfd) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    pidfd = spawned == 0 ? int(syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (spawned == 0 && pidfd < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (pidfd < 0)
        pid = -1;
    return pidfd >= 0;
}

} // namespace spawning

struct ProgramRun {
    int exitCode = -1; // -1: not started, killed at the bound, or ended by a signal
    QByteArray output;
};

inline ProgramRun runProgram(const std::vector<std::string>& argv, QByteArrayView input = {}, int boundMs = 5000) {
    ProgramRun result;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return result;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return result;
    }
    pid_t pid = -1;
    int pidfd = -1;
    const bool started = spawning::spawn(argv, in[0], out[1], pid, pidfd);
    close(in[0]);
    close(out[1]);
    if (!started) {
        close(in[1]);
        close(out[0]);
        return result;
    }
    // A child that ends without reading its input must not end us: write with SIGPIPE held back.
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    for (qsizetype done = 0; done < input.size();) {
        const ssize_t n = write(in[1], input.data() + done, size_t(input.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    close(in[1]);
    const timespec none{};
    while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    bool ended = false, outputOpen = true;
    while (!ended || outputOpen) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fds[2]{{pidfd, POLLIN, 0}, {outputOpen ? out[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, int(left.count())) < 0 && errno != EINTR)
            break;
        ended = ended || fds[0].revents;
        if (fds[1].revents) {
            char buffer[4096];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n > 0)
                result.output.append(buffer, n);
            else if (n == 0 || errno != EINTR)
                outputOpen = false;
        }
    }
    if (!ended)
        kill(pid, SIGKILL);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && ended && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    close(pidfd);
    close(out[0]);
    return result;
}

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // Starts `program` with `arguments`; its standard output comes to
    // readLine() when `readOutput`, else it goes where ours goes.
    bool start(const QString& program, const QStringList& arguments, bool readOutput = false) {
        stop();
        std::vector<std::string> argv{program.toStdString()};
        for (const QString& a : arguments)
            argv.push_back(a.toStdString());
        int out[2] = {-1, -1};
        if (readOutput && pipe2(out, O_CLOEXEC) != 0)
            return false;
        const bool started = spawning::spawn(argv, -1, out[1], m_pid, m_pidfd);
        if (readOutput)
            close(out[1]);
        m_output = out[0];
        return started;
    }

    // The next line of its output, without the line break; nothing when none
    // is whole within boundMs.
    std::optional<QByteArray> readLine(int boundMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            const qsizetype end = m_buffer.indexOf('\n');
            if (end >= 0) {
                const QByteArray line = m_buffer.first(end);
                m_buffer.remove(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_output, POLLIN, 0};
            if (m_output < 0 || left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                return std::nullopt;
            char buffer[4096];
            const ssize_t n = read(m_output, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(buffer, n);
        }
    }

    // Whether it still runs after waiting up to waitMs for its end.
    bool running(int waitMs = 0) {
        if (m_pid < 0)
            return false;
        pollfd p{m_pidfd, POLLIN, 0};
        if (poll(&p, 1, waitMs) == 0)
            return true;
        reap();
        return false;
    }

    // SIGTERM, then SIGKILL if it has not ended within 5 s.
    void stop() {
        if (m_pid >= 0) {
            kill(m_pid, SIGTERM);
            if (running(5000))
                kill(m_pid, SIGKILL);
            reap();
        }
        if (m_output >= 0)
            close(m_output);
        m_output = -1;
        m_buffer.clear();
    }

private:
    void reap() {
        if (m_pid >= 0)
            waitpid(m_pid, nullptr, 0);
        if (m_pidfd >= 0)
            close(m_pidfd);
        m_pid = -1;
        m_pidfd = -1;
    }

    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_output = -1;
    QByteArray m_buffer;
};
