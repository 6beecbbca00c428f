// Measurements of the mail facility, run by bench/mail.sh inside a network
// namespace of its own:
//   mail_bench send N   N monitoring mails through the server on 127.0.0.1:25
//   mail_bench silent   how long one mail takes to fail when the server falls silent (it runs
//                       beside the window), and how fast the program's end cuts short the
//                       ten-minute wait for the reply to the message
//   mail_bench routes N SERVER...  N mails through each server text (STARTTLS, 465, ...)
#include "mail/mail_notification.h"
#include "tests/mail/mail_calls.h"
#include "tests/support/scripted_server.h"

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace mailtest;

namespace {

QString alertBody() {
    QString text;
    for (int i = 1; i <= 20; ++i)
        text += QStringLiteral("127.0.0.%1\r\n").arg(i);
    return text;
}

double msSince(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

int sendMails(int count) {
    Operator op;
    op.setMail("127.0.0.1", "me@x.cn", "s3cret", "ops@x.cn,duty@x.cn");
    const QString body = alertBody();

    // One mail alone, for the bytes on the wire.
    quint64 sent = 0, received = 0;
    {
        mail::MailNotifier notifier;
        if (sendMonitorMail(notifier, op, body) != 1) {
            std::fprintf(stderr, "the mail was not accepted\n");
            return 1;
        }
        sent = notifier.client().socket().bytesSent();
        received = notifier.client().socket().bytesReceived();
    }

    // A series, as the monitoring tick sends them: each mail first closes the previous session.
    std::vector<double> ms;
    {
        mail::MailNotifier notifier;
        for (int i = 0; i < count; ++i) {
            QElapsedTimer clock;
            clock.start();
            if (sendMonitorMail(notifier, op, body) != 1) {
                std::fprintf(stderr, "mail %d was not accepted\n", i);
                return 1;
            }
            ms.push_back(msSince(clock));
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("| measure | value |\n|---|---|\n");
    std::printf("| body bytes (GBK) | %lld |\n", static_cast<long long>(body.size()));
    std::printf("| bytes sent, one mail (connect to accepted) | %llu |\n", static_cast<unsigned long long>(sent));
    std::printf("| bytes received, one mail | %llu |\n", static_cast<unsigned long long>(received));
    std::printf("| mails in series | %d |\n", count);
    std::printf("| wall time per mail, median | %.2f ms |\n", ms[ms.size() / 2]);
    std::printf("| wall time per mail, max | %.2f ms |\n", ms.back());
    return 0;
}

// One row per server text: N mails in series, each opening its own session.
int routes(int count, int first, int argc, char** argv) {
    std::printf("| server box | TLS | mails | wall time per mail, median | max | bytes sent, one mail |\n"
                "|---|---|---|---|---|---|\n");
    for (int a = first; a < argc; ++a) {
        Operator op;
        op.setMail(argv[a], "me@x.cn", "s3cret", "ops@x.cn,duty@x.cn");
        const QString body = alertBody();
        std::vector<double> ms;
        quint64 sent = 0;
        bool encrypted = false;
        mail::MailNotifier notifier;
        for (int i = 0; i < count; ++i) {
            QElapsedTimer clock;
            clock.start();
            const quint64 before = notifier.client().socket().bytesSent();
            if (sendMonitorMail(notifier, op, body) != 1) {
                std::fprintf(stderr, "%s: mail %d was not accepted: %s\n", argv[a], i,
                             op.boxes.isEmpty() ? "" : qPrintable(op.boxes.last()));
                return 1;
            }
            ms.push_back(msSince(clock));
            sent = notifier.client().socket().bytesSent() - before;
            encrypted = notifier.client().socket().encrypted();
        }
        std::sort(ms.begin(), ms.end());
        std::printf("| %s | %s | %d | %.2f ms | %.2f ms | %llu |\n", argv[a], encrypted ? "yes" : "no", count,
                    ms[ms.size() / 2], ms.back(), static_cast<unsigned long long>(sent));
    }
    return 0;
}

// The replies of a mail with AUTH LOGIN, in order; the server answers the
// first `answered` of them and then reads on in silence.
const char* const kReplies[] = {
    "220 ready\r\n",        "250-mx\r\n250 AUTH LOGIN\r\n",
    "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n",
    "235 ok\r\n",           "250 sender ok\r\n",
    "250 rcpt ok\r\n",      "354 go on\r\n",
    "250 queued\r\n",
};
const char* const kSilentAt[] = {"greeting",  "EHLO",    "AUTH LOGIN", "account",       "password",
                                 "MAIL FROM", "RCPT TO", "DATA",       "end of message"};

Script silentAfter(int answered) {
    Script script;
    for (int i = 0; i < answered; ++i) {
        if (i > 0)
            script.push_back(expect());
        script.push_back(send(kReplies[i]));
    }
    return script;
}

int silentServers() {
    std::printf("| server falls silent at | the mail takes | its closing QUIT takes | result |\n|---|---|---|---|\n");
    double worst = 0;
    for (int answered = 0; answered < 8; ++answered) {
        ScriptedServer server({silentAfter(answered)});
        if (!server.listening()) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:25\n");
            return 1;
        }
        Operator op;
        op.setMail("127.0.0.1", "me@x.cn", "s3cret", "ops@x.cn");
        auto notifier = std::make_unique<mail::MailNotifier>();
        QElapsedTimer clock;
        clock.start();
        const int result = sendMonitorMail(*notifier, op, alertBody());
        const double mailMs = msSince(clock);
        clock.restart();
        notifier.reset();
        const double quitMs = msSince(clock);
        worst = std::max(worst, mailMs + quitMs);
        std::printf("| %s | %.0f ms | %.0f ms | %d%s |\n", kSilentAt[answered], mailMs, quitMs, result,
                    op.boxes.isEmpty() ? "" : ", box");
        server.finish();
    }
    std::printf("| worst, mail and its QUIT | %.0f ms | | |\n", worst);

    // The reply to the message is awaited up to ten minutes; what counts here
    // is how fast the program's end (abort() from the GUI thread) ends that wait.
    ScriptedServer server({silentAfter(8)});
    mail::SmtpClient client;
    if (client.MailConnect(QStringLiteral("127.0.0.1"), 25, QStringLiteral("me@x.cn"), QStringLiteral("s3cret"),
                           mail::MailNotifier::kReplyTimeoutMs) != 1) {
        std::fprintf(stderr, "no session for the end-of-message case\n");
        return 1;
    }
    std::atomic<qint64> abortedAt{0};
    QElapsedTimer clock;
    clock.start();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        abortedAt = clock.nsecsElapsed();
        client.abort();
    });
    const mail::MailResult r = client.MailSend(QStringLiteral("s"), alertBody(), QStringLiteral("ops@x.cn"), {}, {},
                                               QStringLiteral("me@x.cn"));
    const double afterAbortMs = double(clock.nsecsElapsed() - abortedAt) / 1e6;
    stopper.join();
    std::printf("| end of message | up to %d min; abort() after 1 s ended it %.2f ms later | | %s |\n",
                mail::SmtpClient::kDataReplyMs / 60000, afterAbortMs,
                r.error == mail::MailError::Cancelled ? "cancelled" : "not cancelled");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "send") == 0)
        return sendMails(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 20);
    if (argc >= 2 && std::strcmp(argv[1], "silent") == 0)
        return silentServers();
    if (argc >= 4 && std::strcmp(argv[1], "routes") == 0)
        return routes(std::max(1, std::atoi(argv[2])), 3, argc, argv);
    std::fprintf(stderr, "usage: mail_bench send [N] | silent | routes N SERVER...\n");
    return 2;
}
