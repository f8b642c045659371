// Test builds: the clock a test moves through a file ($KORVATH_PATCHER_CLOCK).

#include "patcher/clockswitch.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTimer>

namespace patcher {
namespace {

Q_LOGGING_CATEGORY(lcClockSwitch, "korvath.patcher.clock", QtInfoMsg)

constexpr char kClockVariable[] = "KORVATH_PATCHER_CLOCK";
constexpr int kPollMs = 10;

// Reads the seconds the test asks for and moves a manual clock there on the UI thread, so the
// ticks arrive where the steady clock's timer would deliver them.
class FileDrivenClock final
    : public QObject
    , public PatchClock
{
public:
    explicit FileDrivenClock(QString path)
        : m_path(std::move(path))
    {
        m_poll.setInterval(kPollMs);
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start();
        acknowledge();
    }

    std::int64_t seconds() const override { return m_clock.seconds(); }
    void startTicks(std::function<void()> tick) override { m_clock.startTicks(std::move(tick)); }
    void stopTicks() override { m_clock.stopTicks(); }

private:
    void poll()
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        bool ok = false;
        const std::int64_t target = file.readAll().trimmed().toLongLong(&ok);
        if (!ok || target <= m_clock.seconds())
            return;
        m_poll.stop(); // a question asked from a tick runs an event loop of its own
        m_clock.advance(target - m_clock.seconds());
        acknowledge();
        m_poll.start();
    }

    void acknowledge()
    {
        QSaveFile now(m_path + QStringLiteral(".now"));
        if (!now.open(QIODevice::WriteOnly))
            return;
        now.write(QByteArray::number(static_cast<qint64>(m_clock.seconds())));
        if (!now.commit())
            qCWarning(lcClockSwitch) << "cannot write" << now.fileName();
    }

    QString m_path;
    ManualClock m_clock;
    QTimer m_poll;
};

} // namespace

std::unique_ptr<PatchClock> programClock()
{
    const QString path = qEnvironmentVariable(kClockVariable);
    if (path.isEmpty())
        return std::make_unique<SteadyClock>();
    qCInfo(lcClockSwitch) << "the clock moves only when" << path << "says so";
    return std::make_unique<FileDrivenClock>(path);
}

} // namespace patcher
