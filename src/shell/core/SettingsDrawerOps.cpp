#include "shell/core/SettingsDrawerOps.h"

#include "preview/core/OverlaySettings.h"
#include "platform/core/ErrorGuard.h"
#include "platform/core/AppFonts.h"
#include "shell/core/SettingsStore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

const QList<QPair<QString, quint32>>& SettingsDrawerOps::textColorPalette()
{
    static const QList<QPair<QString, quint32>> palette = {
        {QStringLiteral("Yellow"), 0xFFFFFF00u}, {QStringLiteral("White"), 0xFFFFFFFFu},
        {QStringLiteral("Cyan"), 0xFF00FFFFu},   {QStringLiteral("Green"), 0xFF39FF14u},
        {QStringLiteral("Red"), 0xFFFF5252u},    {QStringLiteral("Orange"), 0xFFFF9800u},
        {QStringLiteral("Blue"), 0xFF42A5F5u},   {QStringLiteral("Pink"), 0xFFFF5C8Au},
        {QStringLiteral("Purple"), 0xFFB388FFu}, {QStringLiteral("Black"), 0xFF000000u},
    };
    return palette;
}

const QList<QPair<QString, quint32>>& SettingsDrawerOps::backgroundColorPalette()
{
    // The same presets a stored box colour is checked against.
    return OverlaySettings::backgroundColorPresets();
}

const QList<quint32>& SettingsDrawerOps::colorPickerSwatches()
{
    static const QList<quint32> swatches = {
        0xFFFFFFFFu, 0xFF000000u, 0xFFFFFF00u, 0xFFFFC107u, 0xFFFF9800u, 0xFFFF5722u, 0xFFF44336u, 0xFFE91E63u,
        0xFF9C27B0u, 0xFF673AB7u, 0xFF3F51B5u, 0xFF2196F3u, 0xFF03A9F4u, 0xFF00BCD4u, 0xFF009688u, 0xFF4CAF50u,
        0xFF8BC34Au, 0xFFCDDC39u, 0xFF795548u, 0xFF607D8Bu, 0xFFB0BEC5u, 0xFF1A237Eu, 0xFF004D40u, 0xFF33691Eu,
        0xFF880E4Fu, 0xFFB71C1Cu, 0xFFFFFDE7u, 0xFFE3F2FDu, 0xFFF3E5F5u, 0xFFE8F5E9u,
    };
    return swatches;
}

int SettingsDrawerOps::channelOf(quint32 argb, int channel)
{
    const int shift = 16 - 8 * std::clamp(channel, 0, 2);
    return int((argb >> shift) & 0xFFu);
}

quint32 SettingsDrawerOps::withChannel(quint32 argb, int channel, double value)
{
    const int shift = 16 - 8 * std::clamp(channel, 0, 2);
    const double rounded = std::isfinite(value) ? std::round(value) : 0.0;
    const quint32 v = quint32(std::clamp(rounded, 0.0, 255.0));
    return ((argb & ~(0xFFu << shift)) | (v << shift)) | 0xFF000000u;
}

QStringList SettingsDrawerOps::availableFontChoices() const
{
    QStringList choices{fontNotoSansMyanmar, fontPyidaungsu};
    if (_state.style.customFontPath() || _state.style.style().fontFamily == fontCustom)
        choices << fontCustom;
    choices << fontSystemDefault;
    return choices;
}

QString SettingsDrawerOps::fontChoiceLabel(const QString& choice) const
{
    if (choice == fontCustom && _state.style.customFontName() && !_state.style.customFontName()->isEmpty())
        return *_state.style.customFontName();
    return choice;
}

QString SettingsDrawerOps::shownFontChoice() const
{
    return availableFontChoices().contains(_state.style.style().fontFamily) ? _state.style.style().fontFamily : fontPyidaungsu;
}

QCoro::Task<void> SettingsDrawerOps::selectFontFamily(QString choice)
{
    if (choice == fontCustom && !_state.style.customFontPath()) {
        if (_state.fileIntake)
            co_await _state.fileIntake->pickAndOpen(FileKind::Font);
        co_return;
    }
    QPointer<AppContext> state(&_state);
    _state.style.update([&](SubtitleStyle& style) { style.fontFamily = choice; });

    if (choice == fontCustom)
        co_await loadCustomFontFromPath(_state.style.customFontPath());
    if (!state)
        co_return;

    appFontFamilyNotifier().setValue(choice);
    SettingsStore(*state).saveAppFontFamily();
}

QString SettingsDrawerOps::storedFontFileName(const QString& pickedName)
{
    static const QRegularExpression forbidden(QStringLiteral(R"([\\/:*?"<>|]+)"));
    static const QRegularExpression space(QStringLiteral(R"(\s+)"));
    QString name = pickedName;
    name.replace(forbidden, QStringLiteral("_"));
    name.replace(space, QStringLiteral("_"));
    return name;
}

QString SettingsDrawerOps::fontFolder()
{
    return Services::folders().applicationDocuments() + QStringLiteral("/fonts");
}

QString SettingsDrawerOps::fileNameOfPath(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QCoro::Task<void> SettingsDrawerOps::importCustomFont(PickedFile picked)
{
    QPointer<AppContext> state(&_state);
    const QString name = picked.name.isEmpty() ? fileNameOfPath(picked.path) : picked.name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? name.mid(dot + 1).toLower() : QString();
    if (extension != QLatin1String("ttf") && extension != QLatin1String("otf") && extension != QLatin1String("ttc")) {
        state->messages.error(wrongFontTypeMessage());
        co_return;
    }

    QByteArray bytes = picked.bytes;
    if (bytes.isEmpty() && !picked.path.isEmpty()) {
        QFile file(picked.path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        else
            qDebug().noquote() << QStringLiteral("Custom font read failed: ") + file.errorString();
    }
    if (bytes.isEmpty()) {
        state->messages.error(unreadableFontMessage());
        co_return;
    }

    // Keep our own copy: the picked file may be moved or deleted later.
    const QString folder = fontFolder();
    const QString storedPath = folder + QLatin1Char('/') + storedFontFileName(name);
    QSaveFile out(storedPath);
    if (!QDir().mkpath(folder) || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()
        || !out.commit()) {
        qDebug().noquote() << QStringLiteral("Custom font save failed: ") + storedPath + QStringLiteral(": ")
                                  + out.errorString();
        state->messages.error(fontNotSavedMessage());
        co_return;
    }

    // A new file under the name of the loaded one must be registered again.
    if (loadedCustomFontPath == storedPath)
        loadedCustomFontPath.clear();
    co_await loadCustomFontFromPath(storedPath);
    if (!state)
        co_return;

    state->style.setCustomFont(storedPath, name);
    state->style.update([](SubtitleStyle& style) { style.fontFamily = fontCustom; });
    SettingsStore(*state).saveCustomFont();
    appFontFamilyNotifier().setValue(fontCustom);
    state->messages.info(fontLoadedMessage(name));
}
