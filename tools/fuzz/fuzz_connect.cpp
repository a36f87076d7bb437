// Connection strings: the parser and writer give back the text when nothing is
// replaced; masking keeps the same secret keys in the same order, and after it every
// secret value at every level is the mask, so masking again changes nothing.
#include "FuzzSupport.h"

#include "Platform/ConnectString.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace {

using TSecrets = QList<QPair<QString, QString>>;

// The secret keys and raw values the parser finds, in text order.
TSecrets Secrets(const QString &AText)
{
    TSecrets found;
    ReplaceConnectSecrets(AText, [&found](const QString &AKey, const QString &ARaw) -> std::optional<QString> {
        found.append({AKey, ARaw});
        return std::nullopt;
    });
    return found;
}

QStringList Named(const TSecrets &ASecrets)
{
    QStringList keys;
    for (const auto &[key, raw] : ASecrets)
        if (IsSecretConnectKey(key))
            keys << key;
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const TSecrets before = Secrets(text);
    const QString same = ReplaceConnectSecrets(text, [](const QString &, const QString &ARaw) { return ARaw; });
    FUZZ_CHECK(same == text);

    // A value nested deeper than the parser follows is a secret as a whole whatever its
    // key; once masked it is no list any more, so only the keys that name a secret are
    // compared.
    const QString masked = MaskConnectString(text);
    const TSecrets after = Secrets(masked);
    for (const auto &[key, raw] : after)
        FUZZ_CHECK(raw == ConnectSecretMask);
    FUZZ_CHECK(Named(after) == Named(before));
    FUZZ_CHECK(MaskConnectString(masked) == masked);
    return 0;
}
