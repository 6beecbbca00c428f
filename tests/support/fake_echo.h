#pragma once
// An echo service without a network: the hosts listed in `silent` never
// answer, all others do. A check can be held on its (worker) thread until the
// test lets it go, so the test can act while the window waits on it.

#include "sweep/echo_checker.h"

#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>

namespace fakes {

class EchoChecker final : public sweep::EchoChecker {
public:
    struct State {
        std::set<QByteArray> silent;
        std::set<QByteArray> unresolved; // of the silent ones: names that did not resolve
        std::atomic<int> checks{0};
        std::atomic<bool> onCallingThread{false}; // a check ran on the thread that made the checker
        std::shared_future<void> hold;            // when valid, each check waits for it (at most 10 s)
        std::atomic<qint32> rttUs{-1};            // the round trip of every reply
    };

    explicit EchoChecker(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    sweep::EchoResult checkHosts(const sweep::HostList& list, int) override {
        const std::vector<QByteArray> hosts = list.texts();
        if (QThread::currentThread() == m_owner)
            m_state->onCallingThread = true;
        if (m_state->hold.valid())
            m_state->hold.wait_for(std::chrono::seconds(10));
        sweep::EchoResult r;
        r.service = sweep::EchoService::Ping;
        for (const QByteArray& h : hosts) {
            sweep::Verdict& v = r.verdicts.emplace_back();
            v.outcome = m_state->silent.count(h) ? sweep::Outcome::NoReply : sweep::Outcome::Answered;
            if (v.outcome == sweep::Outcome::NoReply && m_state->unresolved.count(h))
                v.outcome = sweep::Outcome::Unresolved;
            v.rttUs = v.outcome == sweep::Outcome::Answered ? m_state->rttUs.load() : -1;
        }
        ++m_state->checks;
        return r;
    }

private:
    std::shared_ptr<State> m_state;
    QThread* m_owner = QThread::currentThread();
};

} // namespace fakes
