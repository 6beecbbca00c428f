#pragma once
// Who may open a file or folder, as its access list says: for the tests of
// files that hold the mail password.

#include <QDir>
#include <QString>

#include <aclapi.h>
#include <sddl.h>
#include <string>
#include <vector>
#include <windows.h>

namespace access_list {

// The access list in SDDL ("D:P(A;;FA;;;S-1-5-21-...)"), or "" when none can be read.
inline std::wstring of(const QString& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    if (::GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &sd) != ERROR_SUCCESS)
        return {};
    wchar_t* text = nullptr;
    std::wstring out;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                               nullptr)) {
        out = text;
        ::LocalFree(text);
    }
    ::LocalFree(sd);
    return out;
}

inline std::wstring userSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::wstring out;
    wchar_t* text = nullptr;
    if (::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        out = text;
        ::LocalFree(text);
    }
    ::CloseHandle(token);
    return out;
}

// Full access for the user, and no entry for everyone, the users or the
// authenticated users (the system's own account may stand beside the user's:
// Wine always lists it).
inline bool isTheUsersAlone(const std::wstring& sddl) {
    const std::wstring user = userSid();
    return !user.empty() && sddl.find(L";FA;;;" + user + L")") != std::wstring::npos &&
           sddl.find(L";;;WD)") == std::wstring::npos && sddl.find(L";;;BU)") == std::wstring::npos &&
           sddl.find(L";;;AU)") == std::wstring::npos;
}

} // namespace access_list
