#include "platform/core/FileAssetStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {
QStringList defaultRoots()
{
    QStringList roots;
    const QString fromEnv = qEnvironmentVariable("TESSALY_ASSET_DIR");
    if (!fromEnv.isEmpty())
        roots << fromEnv;
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty()) {
        roots << exeDir + QStringLiteral("/assets");
        roots << QDir::cleanPath(exeDir + QStringLiteral("/../share/tessaly/assets"));
    }
    return roots;
}

// "assets/fonts/X.ttf" -> "fonts/X.ttf"; empty for names that would leave the asset folder.
QString relativeName(const QString& name)
{
    QString rel = name;
    if (rel.startsWith(QLatin1String("assets/")))
        rel = rel.mid(7);
    if (rel.isEmpty() || QDir::isAbsolutePath(rel))
        return {};
    const QString clean = QDir::cleanPath(rel);
    if (clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return {};
    return clean;
}
} // namespace

FileAssetStore::FileAssetStore() : _roots(defaultRoots()) {}

FileAssetStore::FileAssetStore(QStringList roots) : _roots(std::move(roots)) {}

QString FileAssetStore::path(const QString& name) const
{
    const QString rel = relativeName(name);
    if (rel.isEmpty())
        return {};
    for (const QString& root : _roots) {
        const QFileInfo info(QDir(root).filePath(rel));
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return {};
}

QByteArray FileAssetStore::load(const QString& name) const
{
    const QString filePath = path(name);
    if (filePath.isEmpty())
        throw std::runtime_error(QStringLiteral("asset not found: %1").arg(name).toStdString());
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("asset %1 cannot be read: %2").arg(name, file.errorString()).toStdString());
    return file.readAll();
}
