// The sign-in listener's request reader: the bytes of an HTTP request to the method,
// path, code and state it takes, or nothing while the head is incomplete. Bytes after
// the head never change what was read, and nothing read is longer than the input.
#include "FuzzSupport.h"

#include "Online/zkOAuth2.h"

namespace {

bool Same(const TRedirectRequest &a, const TRedirectRequest &b)
{
    return a.Method == b.Method && a.Path == b.Path && a.Code == b.Code && a.State == b.State;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<TRedirectRequest> whole = TOAuth2::ReadRedirectRequest(bytes);
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    FUZZ_CHECK(whole.has_value() == (end >= 0));
    if (!whole)
        return 0;
    // As the listener reads it: what has come so far, a piece at a time.
    FUZZ_CHECK(!TOAuth2::ReadRedirectRequest(bytes.left(end + 3)));
    const std::optional<TRedirectRequest> head = TOAuth2::ReadRedirectRequest(bytes.left(end + 4));
    FUZZ_CHECK(head && Same(*head, *whole));
    FUZZ_CHECK(whole->Method.size() <= end);
    FUZZ_CHECK(whole->Path.size() <= end);
    FUZZ_CHECK(whole->Code.size() <= end);
    FUZZ_CHECK(whole->State.size() <= end);
    return 0;
}
