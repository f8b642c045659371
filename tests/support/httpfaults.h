#pragma once

// The route faults of publisher-standin ("faults" in its scenario) as one table, so every caller
// of the HTTP layer meets the same faults. Each test pairs them with the outcome its caller owes.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <array>

namespace testing_support {

enum class HttpFault {
    Reset,
    Overlong,
    Stall,
    Garbage,
    Status,
    RedirectFile,
    RedirectFtp,
    RedirectData,
    RedirectScript,
};

inline constexpr std::array kHttpFaults {
    HttpFault::Reset,       HttpFault::Overlong,     HttpFault::Stall,
    HttpFault::Garbage,     HttpFault::Status,       HttpFault::RedirectFile,
    HttpFault::RedirectFtp, HttpFault::RedirectData, HttpFault::RedirectScript,
};

inline const char *httpFaultName(HttpFault fault)
{
    switch (fault) {
    case HttpFault::Reset:
        return "reset";
    case HttpFault::Overlong:
        return "overlong";
    case HttpFault::Stall:
        return "stall";
    case HttpFault::Garbage:
        return "garbage";
    case HttpFault::Status:
        return "status 500";
    case HttpFault::RedirectFile:
        return "redirect to file:";
    case HttpFault::RedirectFtp:
        return "redirect to ftp:";
    case HttpFault::RedirectData:
        return "redirect to data:";
    case HttpFault::RedirectScript:
        return "redirect to javascript:";
    }
    return "";
}

// The stand-in's fault object. A stall outlasts every time-out of ours, so the caller's own
// time-out is what ends it.
inline QJsonValue httpFaultValue(HttpFault fault)
{
    auto redirect = [](const char *to) {
        return QJsonObject {{QStringLiteral("fault"), QStringLiteral("redirect")},
                            {QStringLiteral("to"), QString::fromLatin1(to)}};
    };
    switch (fault) {
    case HttpFault::Reset:
        return QStringLiteral("reset");
    case HttpFault::Overlong:
        return QStringLiteral("overlong");
    case HttpFault::Stall:
        return QJsonObject {{QStringLiteral("fault"), QStringLiteral("stall")},
                            {QStringLiteral("seconds"), 600}};
    case HttpFault::Garbage:
        return QStringLiteral("garbage");
    case HttpFault::Status:
        return QStringLiteral("status");
    case HttpFault::RedirectFile:
        return redirect("file:///etc/passwd");
    case HttpFault::RedirectFtp:
        return redirect("ftp://127.0.0.1/x");
    case HttpFault::RedirectData:
        return redirect("data:text/plain;base64,eyJ0aW1lIjoiMSJ9");
    case HttpFault::RedirectScript:
        return redirect("javascript:alert(1)");
    }
    return {};
}

// scenario with fault on every path that begins with route.
inline QJsonObject withHttpFault(QJsonObject scenario, const QString &route, HttpFault fault)
{
    scenario.insert(QStringLiteral("faults"), QJsonObject {{route, httpFaultValue(fault)}});
    return scenario;
}

} // namespace testing_support
