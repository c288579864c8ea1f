#include "platform/core/LogFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cstdio>

namespace {
constexpr qint64 maxLogBytes = 4 * 1024 * 1024;

QMutex logMutex;
QFile* logFile = nullptr;
QString logPath;
QtMessageHandler previousHandler = nullptr;

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "error";
    case QtFatalMsg: return "fatal";
    }
    return "log";
}

bool openLog()
{
    logFile = new QFile(logPath);
    return logFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)
           && logFile->setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// One older file is kept beside the current one.
void rotateIfLarge()
{
    if (logFile->size() < maxLogBytes)
        return;
    logFile->close();
    QFile::remove(logPath + QStringLiteral(".1"));
    QFile::rename(logPath, logPath + QStringLiteral(".1"));
    delete logFile;
    openLog();
}

void writeLine(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&logMutex);
        if (logFile && logFile->isOpen()) {
            const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' '
                                    + levelName(type) + ": " + text.toUtf8() + '\n';
            logFile->write(line);
            logFile->flush();
            rotateIfLarge();
        }
    }
    if (previousHandler) {
        previousHandler(type, context, text);
    } else {
        const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit() + '\n';
        fputs(line.constData(), stderr);
    }
}
} // namespace

void installLogFile(const QString& path)
{
    QMutexLocker lock(&logMutex);
    if (logFile)
        return;
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    logPath = path;
    if (!openLog()) {
        delete logFile;
        logFile = nullptr;
        return;
    }
    previousHandler = qInstallMessageHandler(writeLine);
}

QString logFilePath()
{
    QMutexLocker lock(&logMutex);
    return logFile ? logPath : QString();
}
