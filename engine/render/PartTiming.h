#pragma once
// The phases of a windowed print for HALVEX_PART_TIMING: the milliseconds
// since the last mark under each label, gathered for one line on stderr.
// Off (marks cost nothing) unless the switch is set.

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

class PartTiming {
public:
    PartTiming() : m_on(qEnvironmentVariableIsSet("HALVEX_PART_TIMING"))
    {
        if (m_on)
            m_timer.start();
    }

    bool on() const { return m_on; }

    void mark(const char *label)
    {
        if (!m_on)
            return;
        const qint64 now = m_timer.elapsed();
        m_phases += QStringLiteral(" %1 %2").arg(QLatin1String(label)).arg(now - m_last);
        m_last = now;
    }

    // " label ms" for each mark so far.
    const QString &phases() const { return m_phases; }

private:
    bool m_on = false;
    QElapsedTimer m_timer;
    qint64 m_last = 0;
    QString m_phases;
};
