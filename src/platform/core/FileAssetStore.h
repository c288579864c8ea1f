#pragma once
// The application's read-only assets ("assets/fonts/...", "assets/icon/...").
// Looked up, in this order, in $TESSALY_ASSET_DIR, <program folder>/assets and
// <program folder>/../share/tessaly/assets (the installed layout).

#include "platform/core/Services.h"

#include <QStringList>

class FileAssetStore final : public AssetStore {
public:
    FileAssetStore();
    explicit FileAssetStore(QStringList roots);

    QByteArray load(const QString& name) const override;
    QString path(const QString& name) const override;

    const QStringList& roots() const { return _roots; }

private:
    QStringList _roots;
};
