// The address list under "IP" in arbitrary set.ini files, in its one-line form
// or as older copies wrote it, raw lines below the key: the list that loads,
// saved and loaded again, is the same list; its one-line form holds no line
// break and decodes to the list; and the save leaves the mail keys alone.
#include "fuzz/require.h"
#include "platform/profile.h"
#include "settings/settings.h"

#include <cstdint>
#include <cstdlib>

namespace {

using platform::ProfileText;
using Text = QByteArray; // a text as set.ini holds it
using platform::ValueLines;

const char* const kMailKeys[] = {"server", "send", "password", "rec"};

using fuzzing::require;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    const ProfileText loaded(file);
    const Text list = settings::addressListFromLines(loaded.valueLines("IP", "IP", ValueLines::WithBareLines));

    const Text stored = settings::encodeAddressList(list);
    require(!stored.contains('\r') && !stored.contains('\n'));
    require(settings::decodeAddressList(stored) == list);

    ProfileText saved(file);
    require(saved.setValue("IP", "IP", stored, ValueLines::WithBareLines));
    const ProfileText reread(saved.bytes());
    const QList<Text> lines = reread.valueLines("IP", "IP", ValueLines::WithBareLines);
    require(lines == QList<Text>{stored});
    require(settings::addressListFromLines(lines) == list);
    for (const char* key : kMailKeys)
        require(reread.value("mail", key) == loaded.value("mail", key));

    // Any one-line form, as a hand or an older copy left it: decoding it twice
    // over an encoding changes nothing more.
    const Text decoded = settings::decodeAddressList(file);
    require(settings::decodeAddressList(settings::encodeAddressList(decoded)) == decoded);
    return 0;
}
