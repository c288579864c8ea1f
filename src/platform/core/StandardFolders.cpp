#include "platform/core/StandardFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString created(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

QString appDataRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tessaly");
}
} // namespace

QString StandardFolders::temporary() const
{
    return QDir::tempPath();
}

std::optional<QString> StandardFolders::downloads() const
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Without a configured Downloads folder Qt answers with the home folder itself.
    if (path.isEmpty() || QDir(path) == QDir::home())
        return std::nullopt;
    return path;
}

QString StandardFolders::documents() const
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return path.isEmpty() ? QDir::homePath() : path;
}

QString StandardFolders::applicationSupport() const
{
    return created(appDataRoot());
}

QString StandardFolders::applicationDocuments() const
{
    return created(appDataRoot() + QStringLiteral("/documents"));
}
