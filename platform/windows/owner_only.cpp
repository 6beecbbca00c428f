/*
 * Builds a security descriptor that gives the account running the process full access and nothing
 * else, and hands it out as SECURITY_ATTRIBUTES. userSid reads that account's SID as text from the
 * process token; the constructor puts it into an SDDL string and converts that; the destructor
 * frees the result. When any step fails, m_descriptor stays null and attributes() returns nullptr.
 */
#include "platform/windows/owner_only.h"

#include <sddl.h>
#include <string>
#include <vector>

namespace platform {
namespace {

// The account of the process, as an SDDL string ("S-1-5-21-...").
std::wstring userSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    // The first call only learns the size the TokenUser data needs; the size > 0 test below keeps
    // an empty buffer from being passed on.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::wstring out;
    wchar_t* text = nullptr;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        out = text;
        ::LocalFree(text);
    }
    ::CloseHandle(token);
    return out;
}

} // namespace

OwnerOnly::OwnerOnly(Kind kind) {
    const std::wstring sid = userSid();
    // Without a SID no descriptor is built.
    if (sid.empty())
        return;
    // P: protected, nothing inherited; FA: all access; OICI: inherited by files and folders inside.
    const std::wstring sddl = L"D:P(A;" + std::wstring(kind == Kind::Folder ? L"OICI" : L"") + L";FA;;;" + sid + L")";
    // For a file this reads D:P(A;;FA;;;S-1-5-21-...), for a folder D:P(A;OICI;FA;;;S-1-5-21-...).
    // On failure the pointer is reset, so neither the destructor nor attributes() uses it.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &m_descriptor,
                                                                nullptr)) {
        m_descriptor = nullptr;
        return;
    }
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = m_descriptor;
    m_attributes.bInheritHandle = FALSE;
}

OwnerOnly::~OwnerOnly() {
    if (m_descriptor)
        ::LocalFree(m_descriptor);
}

} // namespace platform
