/*
 * Checks the parser that finds and replaces secret values in connection strings, at the top level
 * and inside quoted values that hold a further connection string. One table of cases drives a
 * parameterized test that collects, restores, masks and swaps the secrets of a text. It does so
 * through the callback of ReplaceConnectSecrets, whose return value decides: nullopt keeps the
 * value, a string takes its place. Separate tests cover the key names and deeply nested texts.
 */
#include "Platform/ConnectString.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Secrets holds the values as they stand once the quoting of outer levels is undone, with their
// own quotes and blanks kept. Name also becomes the test's suffix, so gtest accepts only letters,
// digits and underscores in it, without duplicates.
struct SecretCase
{
    const char *Name;
    QString Text;
    QStringList Secrets; // raw values, in text order
    QString Masked;
};

void PrintTo(const SecretCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ConnectStringSecrets : public ::testing::TestWithParam<SecretCase>
{};

TEST_P(ConnectStringSecrets, AreFoundAtEveryLevelAndOnlyTheyChange)
{
    const SecretCase &c = GetParam();
    QStringList seen;
    // Returning nullopt leaves the value alone, so this pass only collects and must give back the
    // same text.
    const QString kept = ReplaceConnectSecrets(c.Text, [&](const QString &, const QString &ARaw) {
        seen << ARaw;
        return std::optional<QString>();
    });
    EXPECT_EQ(kept, c.Text);
    EXPECT_EQ(seen, c.Secrets);
    // Putting each raw value back gives the very text again, quoting included.
    EXPECT_EQ(ReplaceConnectSecrets(c.Text, [](const QString &, const QString &raw) { return std::optional(raw); }),
              c.Text);
    EXPECT_EQ(MaskConnectString(c.Text), c.Masked);

    // A replacement survives a second parse at the same place: what the store
    // writes is found again when the entry is read back.
    int n = 0;
    // The counter numbers the secrets in text order, so two of them become ref:0 and ref:1.
    const QString replaced = ReplaceConnectSecrets(
        c.Text, [&](const QString &, const QString &) { return std::optional(QStringLiteral("ref:%1").arg(n++)); });
    QStringList refs;
    ReplaceConnectSecrets(replaced, [&](const QString &, const QString &ARaw) {
        refs << ARaw;
        return std::optional<QString>();
    });
    QStringList expected;
    for (int i = 0; i < c.Secrets.size(); ++i)
        expected << QStringLiteral("ref:%1").arg(i);
    EXPECT_EQ(refs, expected) << replaced.toStdString();
    n = 0;
    EXPECT_EQ(ReplaceConnectSecrets(
                  replaced, [&](const QString &, const QString &) { return std::optional(c.Secrets.value(n++)); }),
              c.Text);
}

// A quote inside a quoted value is written twice, once more per level. In OdbcQuotedPasswordInside
// the outer level turns ""a;""""b"" into "a;""b", which is the raw secret; its inner pair stands
// for one quote of the password. Braced does the same with closing braces: {p}}}}w;d}} becomes
// {p}}w;d}. An unterminated quote runs to the end of the text, so ;end belongs to that secret, and
// a value that is empty or only blank counts as no secret.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ConnectStringSecrets,
    ::testing::Values(
        SecretCase{"AdoPlain",
                   "Provider=Jet;Data Source=/d/b.mdb;User ID=admin;Password=s3cret",
                   {"s3cret"},
                   "Provider=Jet;Data Source=/d/b.mdb;User ID=admin;Password=***"},
        SecretCase{"AdoJetAndCase",
                   "Data Source=/d.mdb;Jet OLEDB:Database Password=jet;pAsSwOrD = two ;Mode=1",
                   {"jet", " two "},
                   "Data Source=/d.mdb;Jet OLEDB:Database Password=***;pAsSwOrD =***;Mode=1"},
        SecretCase{"OdbcExtended",
                   "Provider=MSDASQL;Extended Properties=\"DSN=sales;UID=ann;PWD=odbc-pw\";Mode=1",
                   {"odbc-pw"},
                   "Provider=MSDASQL;Extended Properties=\"DSN=sales;UID=ann;PWD=***\";Mode=1"},
        SecretCase{"OdbcQuotedPasswordInside",
                   "Extended Properties=\"DSN=d;PWD=\"\"a;\"\"\"\"b\"\";X=1\"",
                   {"\"a;\"\"b\""},
                   "Extended Properties=\"DSN=d;PWD=***;X=1\""},
        SecretCase{"SingleQuoted",
                   "Extended Properties='DSN=d;Pwd=x''y;Z=1'",
                   {"x'y"},
                   "Extended Properties='DSN=d;Pwd=***;Z=1'"},
        SecretCase{"Braced",
                   "Driver={SQL Server};Extended Properties={UID=u;PWD={p}}}}w;d}};Z=1}",
                   {"{p}}w;d}"},
                   "Driver={SQL Server};Extended Properties={UID=u;PWD=***;Z=1}"},
        SecretCase{"TwoLevels",
                   "Extended Properties=\"DSN=d;Options='Inner=1;Password=deep';PWD=top\"",
                   {"deep", "top"},
                   "Extended Properties=\"DSN=d;Options='Inner=1;Password=***';PWD=***\""},
        SecretCase{"BareNested", "Extended Properties=PWD=bare;Mode=1", {"bare"}, "Extended Properties=PWD=***;Mode=1"},
        SecretCase{"OneC",
                   "Srvr=\"srv\";Ref=\"base\";Usr=\"admin\";Pwd=\"1c;pass\"",
                   {"\"1c;pass\""},
                   "Srvr=\"srv\";Ref=\"base\";Usr=\"admin\";Pwd=***"},
        SecretCase{"OneCPasswordFirst", "Pwd=first;File=\"/x/base\"", {"first"}, "Pwd=***;File=\"/x/base\""},
        SecretCase{"Unterminated", "Data Source=/d;Password=\"open;end", {"\"open;end"}, "Data Source=/d;Password=***"},
        SecretCase{
            "UnterminatedNested", "Extended Properties=\"DSN=d;PWD=x", {"x"}, "Extended Properties=\"DSN=d;PWD=***"},
        SecretCase{"ApiKeyAndTokens",
                   "Url=https://h/?a=b;ApiKey=k-1;access_token=t-2",
                   {"k-1", "t-2"},
                   "Url=https://h/?a=b;ApiKey=***;access_token=***"},
        SecretCase{"EmptyPassword", "Password=;User ID=u;PWD=\t", {}, "Password=;User ID=u;PWD=\t"},
        SecretCase{"NoSecret",
                   "Data Source=/d;Integrated Security=SSPI;;junk;Extended Properties=\"a;b\"",
                   {},
                   "Data Source=/d;Integrated Security=SSPI;;junk;Extended Properties=\"a;b\""}),
    [](const ::testing::TestParamInfo<SecretCase> &info) { return std::string(info.param.Name); });

TEST(ConnectStringSecrets, KeysAreKnownWhateverTheirCase)
{
    for (const char *key : {"Password", "PWD", "pwd", "Jet OLEDB:Database Password", "Jet OLEDB:New Database Password",
                            "ApiKey", "api_key", "Client Secret", "refresh_token"})
        EXPECT_TRUE(IsSecretConnectKey(key)) << key;
    // PasswordHint shows that a key is not secret just because it begins with a secret word.
    for (const char *key : {"User ID", "UID", "Usr", "Data Source", "Persist Security Info", "PasswordHint", ""})
        EXPECT_FALSE(IsSecretConnectKey(key)) << key;
}

// Wraps `inner` as the value of key "L", quoted with the quote of the level.
QString Nest(const QString &AInner, int ALevel)
{
    static const QChar opens[] = {u'"', u'\'', u'{'};
    static const QChar closes[] = {u'"', u'\'', u'}'};
    const QChar close = closes[ALevel % 3];
    QString body = AInner;
    // Doubles the closing character alone, so the body can't end the quote early. The three quote
    // kinds repeat every three levels: a double quote written at level 0 is doubled again at
    // levels 3, 6 and so on up to 39, which makes 2^13 = 8192 characters of it at 40 levels.
    body.replace(QString(close), QString(2, close));
    return QStringLiteral("L=") + opens[ALevel % 3] + body + close + QStringLiteral(";Z=1");
}

TEST(ConnectStringSecrets, AValueNestedTooDeepIsHiddenAsAWhole)
{
    for (int levels : {5, 40}) {
        QString text = QStringLiteral("DSN=d;PWD=deep-secret");
        for (int level = 0; level < levels; ++level)
            text = Nest(text, level);
        const QString masked = MaskConnectString(text);
        // The test doesn't fix the depth at which parsing stops; it asks that the secret is gone
        // and a mask stands somewhere.
        EXPECT_FALSE(masked.contains("deep-secret")) << levels;
        EXPECT_TRUE(masked.contains("***")) << levels;
        EXPECT_EQ(ReplaceConnectSecrets(text, [](const QString &, const QString &raw) { return std::optional(raw); }),
                  text);
    }
}

} // namespace
