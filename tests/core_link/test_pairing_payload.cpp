#include "PairingPayload.h"

#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(PairingPayload)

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

QString missing(const QString &name)
{
    return u"The pairing code is missing %1."_s.arg(name);
}

QString repeats(const QString &name)
{
    return u"The pairing code repeats %1."_s.arg(name);
}

} // namespace

class PairingPayloadTest : public QObject
{
    Q_OBJECT

private slots:
    void acceptsPairingUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<PairingPayload>("expected");

        QTest::newRow("16-character key and token") << pairingUrl(query()) << payload();
        QTest::newRow("bare device item before a valued one") << pairingUrl(u"device&"_s + query()) << payload();
        QTest::newRow("user info, port, unknown items and fragment")
            << u"tavrine://user:secret@pair:7000/v1?flag&extra=1&%1#section/a?b"_s.arg(query()) << payload();
        QTest::newRow("escapes decoded, plus kept")
            << pairingUrl(u"dev%69ce=phone-1&key=a+b%2B%2F%3D%26%E4%B8%AD0123456789&token=%1"
                          "&endpoint=192.168.1.20%3A7000&code=123456"_s.arg(token16))
            << payload(u"123456"_s, u"a+b+/=&中0123456789"_s);

        for (const QString &code : {u"１２３４５６"_s, u"١٢٣٤٥٦"_s, u"¹²³⁴⁵⁶"_s, u"𝟏𝟐𝟑𝟒𝟓𝟔"_s})
            QTest::addRow("code %s", qPrintable(code)) << pairingUrl(query(encoded(code))) << payload(code);
    }

    void acceptsPairingUrls()
    {
        QFETCH(QString, url);
        QFETCH(PairingPayload, expected);
        try {
            QCOMPARE(PairingPayload::parse(url), expected);
        } catch (const PairingPayloadError &error) {
            QFAIL(error.what());
        }
    }

    // description: the exact text of the error.
    void rejectsPairingUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("description");

        const QString items = query();
        for (const QString &url : {
                 QString(),
                 "TAVRINE://pair/v1?" + items,
                 "tavrine://PAIR/v1?" + items,
                 "tavrine:pair/v1?" + items,
                 "tavrine://pair:x/v1?" + items,
                 "tavrine://pair?" + items,
                 "tavrine://pair/V1?" + items,
                 "tavrine://pair/%76%31?" + items,
                 pairingUrl("device=my phone&" + items),
                 pairingUrl(items + "&name=手机"),
                 pairingUrl(items + "&x=%zz"),
                 pairingUrl(items + "&x=%4"),
                 pairingUrl(items + "#a#b"),
                 pairingUrl(items + "&x=%C0%AF"),
                 pairingUrl(items + "&x=%E4%B8"),
                 pairingUrl("device=a&device=b&x=%zz"),
             })
            QTest::addRow("%s", qPrintable(url.isEmpty() ? u"(empty)"_s : QString(url).replace(items, u"…"_s)))
                << url << unsupported;

        QTest::newRow("no query") << u"tavrine://pair/v1"_s << missing(u"device"_s);
        QTest::newRow("capital item name")
            << pairingUrl(query().replace(u"device="_s, u"Device="_s)) << missing(u"device"_s);
        QTest::newRow("empty code") << pairingUrl(query(QString())) << missing(u"code"_s);
        QTest::newRow("earlier missing name wins")
            << pairingUrl(query(QString()).remove(u"token="_s + token16)) << missing(u"token"_s);

        QTest::newRow("two valued devices, rest missing") << pairingUrl(u"device=a&device=b"_s) << repeats(u"device"_s);
        QTest::newRow("valued device, then bare") << pairingUrl(query() + u"&device"_s) << repeats(u"device"_s);
        QTest::newRow("unknown name twice") << pairingUrl(u"flag=1&flag=2&"_s + query()) << repeats(u"flag"_s);
        QTest::newRow("names compared decoded") << pairingUrl(u"device=a&dev%69ce=b"_s) << repeats(u"device"_s);

        QTest::newRow("15-character key") << pairingUrl(query(u"123456"_s, key16.chopped(1))) << tooShort;
        QTest::newRow("15-character token")
            << pairingUrl(query(u"123456"_s, key16 + key16, token16.chopped(1))) << tooShort;
        QTest::newRow("16 code units, 8 characters")
            << pairingUrl(query(u"123456"_s, encoded(u"e\u0301"_s.repeated(8)))) << tooShort;

        for (const QString &code : {u"12345"_s, u"1234567"_s, u"12345a"_s, u"+12345"_s, u"１２３４５"_s})
            QTest::addRow("code %s", qPrintable(code)) << pairingUrl(query(encoded(code))) << invalidCode;
    }

    void rejectsPairingUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, description);
        try {
            const PairingPayload accepted = PairingPayload::parse(url);
            QFAIL(qPrintable(u"accepted: "_s + QString::fromUtf8(toString(accepted))));
        } catch (const PairingPayloadError &error) {
            QCOMPARE(error.errorDescription(), description);
            QCOMPARE(QString::fromUtf8(error.what()), description);
        }
    }
};

QTEST_APPLESS_MAIN(PairingPayloadTest)
#include "test_pairing_payload.moc"
