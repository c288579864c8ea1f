#include "platform/DialogFilePicker.h"

#include "platform/core/PreferenceSchema.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace {
QStringList kindExtensions(FilePickRequest::Kind kind)
{
    switch (kind) {
    case FilePickRequest::Kind::Video:
        return {"mp4", "mov", "m4v", "mkv", "avi", "webm", "3gp", "mpg", "mpeg", "ts", "wmv", "flv"};
    case FilePickRequest::Kind::Subtitle:
        return {"srt", "vtt", "txt"};
    case FilePickRequest::Kind::Image:
        return {"png", "jpg", "jpeg", "webp", "gif", "bmp"};
    case FilePickRequest::Kind::Font:
        return {"ttf", "otf", "ttc"};
    case FilePickRequest::Kind::Any:
    case FilePickRequest::Kind::Custom:
        break;
    }
    return {};
}

QString kindLabel(FilePickRequest::Kind kind)
{
    switch (kind) {
    case FilePickRequest::Kind::Video: return QStringLiteral("Videos");
    case FilePickRequest::Kind::Subtitle: return QStringLiteral("Subtitle files");
    case FilePickRequest::Kind::Image: return QStringLiteral("Images");
    case FilePickRequest::Kind::Font: return QStringLiteral("Fonts");
    default: return QStringLiteral("Files");
    }
}

QString folderKey(FilePickRequest::Kind kind)
{
    switch (kind) {
    case FilePickRequest::Kind::Video: return PreferenceSchema::name(PreferenceKey::LastVideoFolder);
    case FilePickRequest::Kind::Subtitle: return PreferenceSchema::name(PreferenceKey::LastSubtitleFolder);
    case FilePickRequest::Kind::Image: return PreferenceSchema::name(PreferenceKey::LastImageFolder);
    case FilePickRequest::Kind::Font: return PreferenceSchema::name(PreferenceKey::LastFontFolder);
    case FilePickRequest::Kind::Any:
    case FilePickRequest::Kind::Custom:
        break;
    }
    return PreferenceSchema::name(PreferenceKey::LastFileFolder);
}

const QString outputFolderKey = PreferenceSchema::name(PreferenceKey::LastOutputFolder);

Preferences* preferencesOrNull()
{
    try {
        return &Services::preferences();
    } catch (const std::exception&) {
        return nullptr;
    }
}

QString existingFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
}

// The remembered folder, else `near`, else the first standard folder that exists.
QString folderFor(const QString& key, bool videos, const QString& near = {})
{
    if (Preferences* prefs = preferencesOrNull())
        if (const QString last = existingFolder(prefs->getString(key).value_or(QString())); !last.isEmpty())
            return last;
    if (const QString folder = existingFolder(near); !folder.isEmpty())
        return folder;
    if (videos)
        if (const QString movies = existingFolder(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
            !movies.isEmpty() && QDir(movies) != QDir::home())
            return movies;
    if (const QString docs = existingFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        !docs.isEmpty())
        return docs;
    return QDir::homePath();
}

void remember(const QString& key, const QString& folder)
{
    if (Preferences* prefs = preferencesOrNull(); prefs && !folder.isEmpty())
        prefs->setString(key, folder);
}

QFileDialog* makeDialog(const QString& title)
{
    auto* dialog = new QFileDialog(QApplication::activeWindow(), title);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

// Shows the dialog and waits for it; the selected paths, empty when cancelled.
QCoro::Task<QStringList> runDialog(QFileDialog* dialog)
{
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!guard)
        co_return {};
    const QStringList files = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    dialog->deleteLater();
    co_return files;
}
} // namespace

QString DialogFilePicker::nameFilter(const FilePickRequest& request)
{
    QStringList exts = request.extensions;
    if (exts.isEmpty())
        exts = kindExtensions(request.kind);
    if (exts.isEmpty())
        return QStringLiteral("All files (*)");
    QStringList patterns;
    for (const QString& e : exts) {
        patterns << QStringLiteral("*.") + e.toLower();
        if (e.toLower() != e.toUpper())
            patterns << QStringLiteral("*.") + e.toUpper();
    }
    return QStringLiteral("%1 (%2)").arg(kindLabel(request.kind), patterns.join(QLatin1Char(' ')));
}

QString DialogFilePicker::startFolder(FilePickRequest::Kind kind)
{
    // A subtitle file usually lies beside its video.
    QString near;
    if (kind == FilePickRequest::Kind::Subtitle)
        if (Preferences* prefs = preferencesOrNull())
            near = prefs->getString(folderKey(FilePickRequest::Kind::Video)).value_or(QString());
    return folderFor(folderKey(kind), kind == FilePickRequest::Kind::Video, near);
}

QStringList DialogFilePicker::saveTypes()
{
    return {QStringLiteral("SubRip subtitles (*.srt)"), QStringLiteral("WebVTT subtitles (*.vtt)"),
            QStringLiteral("Advanced SubStation Alpha (*.ass)"), QStringLiteral("Plain text (*.txt)")};
}

QString DialogFilePicker::startFolderForFolders()
{
    return folderFor(outputFolderKey, false);
}

void DialogFilePicker::rememberFolder(FilePickRequest::Kind kind, const QString& picked)
{
    remember(folderKey(kind), QFileInfo(picked).absolutePath());
}

QCoro::Task<std::optional<PickedFile>> DialogFilePicker::pickFile(FilePickRequest request)
{
    QFileDialog* dialog = makeDialog(request.title.isEmpty() ? QStringLiteral("Choose a file") : request.title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(request));
    dialog->setDirectory(startFolder(request.kind));
    const QStringList files = co_await runDialog(dialog);
    if (files.isEmpty())
        co_return std::nullopt;
    rememberFolder(request.kind, files.first());

    PickedFile picked;
    picked.path = files.first();
    picked.name = QFileInfo(picked.path).fileName();
    if (request.withBytes) {
        QFile file(picked.path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("Cannot read %1: %2").arg(picked.path, file.errorString()).toStdString());
        picked.bytes = file.readAll();
    }
    co_return picked;
}

QCoro::Task<std::optional<QString>> DialogFilePicker::pickFolder(QString title)
{
    QFileDialog* dialog = makeDialog(title.isEmpty() ? QStringLiteral("Choose a folder") : title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setDirectory(startFolderForFolders());
    const QStringList files = co_await runDialog(dialog);
    if (files.isEmpty())
        co_return std::nullopt;
    remember(outputFolderKey, files.first());
    co_return files.first();
}

QString DialogFilePicker::withTypeExtension(const QString& path, const QString& typeFilter,
                                           const QStringList& typeFilters)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const QString& filter : typeFilters)
        for (auto it = pattern.globalMatch(filter); it.hasNext();)
            if (it.next().captured(1).toLower() == suffix)
                return path;
    const QRegularExpressionMatch chosen = pattern.match(typeFilter);
    return chosen.hasMatch() ? path + QLatin1Char('.') + chosen.captured(1).toLower() : path;
}

QCoro::Task<std::optional<QString>> DialogFilePicker::pickSaveFile(QString title, QString suggestedName)
{
    const QStringList typeFilters = saveTypes();
    QFileDialog* dialog = makeDialog(title.isEmpty() ? QStringLiteral("Save as") : title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(typeFilters);
    // The type of the suggested name is the one shown first.
    const QString suffix = QStringLiteral("(*.") + QFileInfo(suggestedName).suffix().toLower() + QLatin1Char(')');
    for (const QString& filter : typeFilters)
        if (filter.endsWith(suffix))
            dialog->selectNameFilter(filter);
    dialog->setDirectory(startFolder(FilePickRequest::Kind::Subtitle));
    dialog->selectFile(suggestedName);
    QPointer<QFileDialog> guard(dialog);
    const QStringList files = co_await runDialog(dialog);
    if (files.isEmpty())
        co_return std::nullopt;
    const QString picked = withTypeExtension(files.first(), guard ? guard->selectedNameFilter() : QString(), typeFilters);
    rememberFolder(FilePickRequest::Kind::Subtitle, picked);
    co_return picked;
}
