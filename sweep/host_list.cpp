/*
 * Holds hosts in one list of words: an IPv4 address as its own value, a text as kText plus its
 * index among the texts, so that text() gives back the stored text or writes the address out.
 */
#include "base/ip_literal.h"
#include "sweep/echo_checker.h"

namespace sweep {

HostList::HostList(std::initializer_list<QByteArray> texts) {
    reserve(texts.size());
    for (const QByteArray& t : texts)
        addText(t);
}

HostList::HostList(const std::vector<QByteArray>& texts) {
    reserve(texts.size());
    for (const QByteArray& t : texts)
        addText(t);
}

void HostList::addIpv4(quint32 address) {
    m_hosts.push_back(address);
}

void HostList::addText(QByteArray text) {
    // The index is read before the push, so it names the slot the text is about to take.
    m_hosts.push_back(kText | m_texts.size());
    m_texts.push_back(std::move(text));
}

std::optional<quint32> HostList::ipv4(size_t i) const {
    if (m_hosts[i] & kText)
        return std::nullopt;
    return quint32(m_hosts[i]);
}

QByteArray HostList::text(size_t i) const {
    if (m_hosts[i] & kText)
        return m_texts[size_t(m_hosts[i] & (kText - 1))];
    return base::ip::ipv4Text(quint32(m_hosts[i]));
}

std::vector<QByteArray> HostList::texts() const {
    std::vector<QByteArray> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i)
        out.push_back(text(i));
    return out;
}

} // namespace sweep
