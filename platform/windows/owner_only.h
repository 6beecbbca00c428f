#pragma once
// Files and folders that the user who runs us alone may open (what 0600 and
// 0700 are on Linux): a protected access list with one entry, full access for
// the user's own account, so that nothing is inherited from the folder above.
// The settings hold the mail password in clear text.

#include <windows.h>

namespace platform {

class OwnerOnly {
public:
    // For a folder, the entry is inherited by what is later made inside it.
    enum class Kind { File, Folder };
    explicit OwnerOnly(Kind kind);
    ~OwnerOnly();
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;

    // To pass to CreateFileW or CreateDirectoryW; nullptr (the folder's
    // inherited list) when the user's account could not be read.
    SECURITY_ATTRIBUTES* attributes() { return m_descriptor ? &m_attributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

} // namespace platform
