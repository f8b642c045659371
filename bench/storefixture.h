#pragma once

// The account store of the store benchmarks: main accounts, each with two alternate accounts and
// two played games, the last one active; the "pro" file as the box writes it.

#include "platform/text.h"

#include <QByteArray>
#include <QString>

namespace bench {

inline QString b64(const QString &s)
{
    return platform::text::base64EncodeText(s);
}

// The name of main account i (from 1), in Base64 as the store keeps it.
inline QString storeUsername(int i)
{
    return b64(QStringLiteral("player%1@example.org").arg(i));
}

// A main account as a page saves it (request 1171): main account i with this password.
inline QString mainAccountRecord(int i, const QString &password)
{
    using namespace Qt::StringLiterals;
    return uR"({"type":"dmxt","username":"%1","pwd":"%2","remember":"1","automatic":"0"})"_s.arg(
        storeUsername(i), b64(password));
}

inline QByteArray storeFile(int accounts, const QString &version)
{
    using namespace Qt::StringLiterals;
    QString json = u"{"_s;
    for (int i = 1; i <= accounts; ++i) {
        if (i > 1)
            json += u',';
        json
            += uR"("zhanghao%1":{"zuhao":{"type":"dmxt","username":"%2","pwd":"%3","remember":"1","automatic":"0"},"xiahao":[{"type":"dmxt","username":"%4","pwd":"%3","service_area":"%5","discription_":"%6"},{"type":"dmxt","username":"%7","pwd":"%3","service_area":"%5","discription_":"%6"}],"playlist":[{"gameid":"%8","language":"ZW4=","server_sid":"12","url":"%9"},{"gameid":"%8","language":"ZW4=","server_sid":"13","url":"%9"}],"active_of_this_User":"%10"})"_s
                   .arg(i)
                   .arg(storeUsername(i), b64(u"secret pass %1"_s.arg(i)), b64(u"alt%1a"_s.arg(i)),
                        b64(u"server 7"_s), b64(u"my second account"_s), b64(u"alt%1b"_s.arg(i)),
                        b64(u"game%1"_s.arg(i % 37)),
                        b64(u"http://127.0.0.1/game/%1?server=12"_s.arg(i % 37)))
                   .arg(i == accounts ? b64(u"true"_s) : b64(u"false"_s));
    }
    json += u'}';
    return platform::text::base64Encode((version + u"_version_="_s + json).toUtf8());
}

} // namespace bench
