// SplitText on arbitrary text (the input read as UTF-8), with "\r\n" and with
// a delimiter taken from the input: the elements joined by the delimiter give
// the text back (less one trailing delimiter), and no element holds the
// delimiter.
#include "monitor/host_sweep.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(QStringView text, QStringView delimiter) {
    const std::vector<QString> parts = monitor::SplitText(text, delimiter);
    QString joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += delimiter;
        joined += parts[i];
        if (parts[i].contains(delimiter))
            std::abort();
    }
    if (joined != text && joined + delimiter.toString() != text)
        std::abort();
    if (text.isEmpty() != parts.empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString all = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    check(all, u"\r\n");
    if (size > 1) {
        const qsizetype n = 1 + data[0] % 3;
        if (all.size() > 1 + n)
            check(QStringView(all).sliced(1 + n), QStringView(all).sliced(1, n));
    }
    return 0;
}
