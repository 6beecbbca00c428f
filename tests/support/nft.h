#pragma once
// Loads nft rules (nft -f -) in the test's own network namespace; true when nft took them.

#include <QProcess>
#include <QString>

inline bool nft(const QString& rules) {
    QProcess nft;
    nft.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
    if (!nft.waitForStarted(5000))
        return false;
    nft.write(rules.toUtf8());
    nft.closeWriteChannel();
    return nft.waitForFinished(5000) && nft.exitStatus() == QProcess::NormalExit && nft.exitCode() == 0;
}
