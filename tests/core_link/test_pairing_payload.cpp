#include "PairingPayload.h"
#include "TestSupport.h"

#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

char *toString(const PairingPayload &payload)
{
    return QTest::toString(
        QStringList{payload.deviceID, payload.publicKey, payload.token, payload.endpoint, payload.confirmationCode}
            .join(u" | "));
}

namespace {

const QString key16 = u"K123456789abcdef"_s;
const QString token16 = u"T123456789abcdef"_s;
const QString unsupported = u"This pairing code is not supported."_s;
const QString tooShort = u"The pairing code is not secure enough."_s;
const QString invalidCode = u"The pairing confirmation code is invalid."_s;

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString pairingUrl(const QString &query)
{
    return u"tavrine://pair/v1?"_s + query;
}

QString query(const QString &code = u"123456"_s, const QString &key = key16, const QString &token = token16)
{
    return u"device=phone-1&key=%1&token=%2&endpoint=192.168.1.20:7000&code=%3"_s.arg(key, token, code);
}

PairingPayload payload(const QString &code = u"123456"_s, const QString &key = key16)
{
    return {u"phone-1"_s, key, token16, u"192.168.1.20:7000"_s, code};
}

} // namespace

using PairingUrls = TestTable<QString, PairingPayload, QString>;

class PairingPayloadTest : public QObject
{
    Q_OBJECT

private slots:
    // description: the exact text of the error; empty when the URL is accepted.
    void parsesPairingUrls_data()
    {
        const PairingUrls rows;
        rows("16-character key and token", pairingUrl(query()), payload(), QString());
        rows("bare device item before a valued one", pairingUrl(u"device&"_s + query()), payload(), QString());
        rows("user info, port, unknown items and fragment",
             u"tavrine://user:secret@pair:7000/v1?flag&extra=1&%1#section/a?b"_s.arg(query()), payload(), QString());
        rows("escapes decoded, plus kept",
             pairingUrl(u"dev%69ce=phone-1&key=a+b%2B%2F%3D%26%E4%B8%AD0123456789&token=%1"
                        "&endpoint=192.168.1.20%3A7000&code=123456"_s.arg(token16)),
             payload(u"123456"_s, u"a+b+/=&中0123456789"_s), QString());
        // Host and path are compared decoded, as a URL parser reports them.
        rows("host and path escaped", u"tavrine://p%61ir/%76%31?"_s + query(), payload(), QString());

        for (const QString &code : {u"１２３４５６"_s, u"١٢٣٤٥٦"_s, u"¹²³⁴⁵⁶"_s, u"𝟏𝟐𝟑𝟒𝟓𝟔"_s})
            rows(qPrintable(u"code "_s + code), pairingUrl(query(encoded(code))), payload(code), QString());

        const QString missing = u"The pairing code is missing %1."_s, repeats = u"The pairing code repeats %1."_s;
        // "…" stands for the five valid items.
        const QString items = query();
        for (const QString &url :
             u"|TAVRINE://pair/v1?…|tavrine://PAIR/v1?…|tavrine:pair/v1?…|tavrine://pair:x/v1?…|tavrine://pair?…|"
             "tavrine://pair/V1?…|tavrine://p%41ir/v1?…|tavrine://pair%2Fv1?…|tavrine://pair/%2Fv1?…|"
             "tavrine://pair/v1%2F?…|tavrine://%EF%BB%BFpair/v1?…|tavrine://pair%00/v1?…|tavrine://p%E1ir/v1?…|"
             "tavrine://p%6/v1?…|tavrine://pair/v1?device=my phone&…|tavrine://pair/v1?…&name=手机|"
             "tavrine://pair/v1?…&x=%zz|tavrine://pair/v1?…&x=%4|tavrine://pair/v1?…#a#b|"
             "tavrine://pair/v1?…&x=%C0%AF|tavrine://pair/v1?…&x=%E4%B8|tavrine://pair/v1?device=a&device=b&x=%zz"_s
                 .split(u'|')) {
            rows(qPrintable(url.isEmpty() ? u"(empty)"_s : url), QString(url).replace(u"…"_s, items), PairingPayload(),
                 unsupported);
        }

        rows("no query", u"tavrine://pair/v1"_s, PairingPayload(), missing.arg(u"device"_s));
        rows("capital item name", pairingUrl(query().replace(u"device="_s, u"Device="_s)), PairingPayload(),
             missing.arg(u"device"_s));
        rows("empty code", pairingUrl(query(QString())), PairingPayload(), missing.arg(u"code"_s));
        rows("earlier missing name wins", pairingUrl(query(QString()).remove(u"token="_s + token16)), PairingPayload(),
             missing.arg(u"token"_s));

        rows("two valued devices, rest missing", pairingUrl(u"device=a&device=b"_s), PairingPayload(),
             repeats.arg(u"device"_s));
        rows("valued device, then bare", pairingUrl(query() + u"&device"_s), PairingPayload(),
             repeats.arg(u"device"_s));
        rows("unknown name twice", pairingUrl(u"flag=1&flag=2&"_s + query()), PairingPayload(), repeats.arg(u"flag"_s));
        rows("names compared decoded", pairingUrl(u"device=a&dev%69ce=b"_s), PairingPayload(),
             repeats.arg(u"device"_s));

        rows("15-character key", pairingUrl(query(u"123456"_s, key16.chopped(1))), PairingPayload(), tooShort);
        rows("15-character token", pairingUrl(query(u"123456"_s, key16 + key16, token16.chopped(1))), PairingPayload(),
             tooShort);
        rows("16 code units, 8 characters", pairingUrl(query(u"123456"_s, encoded(u"e\u0301"_s.repeated(8)))),
             PairingPayload(), tooShort);

        for (const QString &code : {u"12345"_s, u"1234567"_s, u"12345a"_s, u"+12345"_s, u"１２３４５"_s})
            rows(qPrintable(u"code "_s + code), pairingUrl(query(encoded(code))), PairingPayload(), invalidCode);
    }

    void parsesPairingUrls()
    {
        const auto [url, expected, description] = PairingUrls::fetch();
        try {
            const PairingPayload parsed = PairingPayload::parse(url);
            QCOMPARE(QString(), description);
            QCOMPARE(parsed, expected);
        } catch (const PairingPayloadError &error) {
            QCOMPARE(error.errorDescription(), description);
            QCOMPARE(QString::fromUtf8(error.what()), description);
        }
    }
};

QTEST_APPLESS_MAIN(PairingPayloadTest)
#include "test_pairing_payload.moc"
