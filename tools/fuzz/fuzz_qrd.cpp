// Project files and report templates: bytes to the object tree, written back and read
// again. The second read must give the tree of the first, text for text; a tree the
// writer produced is never refused by the reader.
#include "FuzzSupport.h"

#include "Foundation/Project/QRD.h"
#include "Online/zkReportTemplates.h"
#include "Platform/Exception.h"
#include "Platform/MemoryCredentialStore.h"

namespace {

// The tree read from the file, or null when the reader refused it.
template <class TFile>
std::unique_ptr<TFile> Read(const QString &APath)
{
    try {
        return std::make_unique<TFile>(APath);
    } catch (const Exception &) {
        return nullptr;
    }
}

class TProjectFile : public TQRDQrdFile
{
public:
    explicit TProjectFile(const QString &AFileName) { LoadFromFile(AFileName); }
};

template <class TFile>
void RoundTrip(const QString &APath)
{
    const std::unique_ptr<TFile> first = Read<TFile>(APath);
    if (!first)
        return;
    const QString text = first->AsText();
    const QString again = FuzzWriteFile(QStringLiteral("again.qrd"), text.toUtf8());
    const std::unique_ptr<TFile> second = Read<TFile>(again);
    FUZZ_CHECK(second);
    FUZZ_CHECK(second->AsText() == text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartApplication();
    static TMemoryCredentialStore store;
    static TScopedService<ICredentialStore> registration(CredentialStoreSlot(), &store);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = FuzzWriteFile(QStringLiteral("input.qrd"), bytes);
    RoundTrip<TProjectFile>(path);
    RoundTrip<TKCRReport>(path);
    return 0;
}
