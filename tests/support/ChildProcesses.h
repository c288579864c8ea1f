#pragma once
// The children of this test program, read from /proc: a test that stops a job
// checks that no ffmpeg or ffprobe it started is left running.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>

namespace tessaly_test {

// Process ids of this program's children running `name`.
inline QList<qint64> childProcesses(const QString& name)
{
    QList<qint64> found;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile list(tasks.next() + QStringLiteral("/children"));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& raw : list.readAll().split(' ')) {
            const QByteArray pid = raw.trimmed();
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
            if (!pid.isEmpty() && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toLatin1())
                found.append(pid.toLongLong());
        }
    }
    return found;
}

} // namespace tessaly_test
