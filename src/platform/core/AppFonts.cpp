#include "platform/core/AppFonts.h"

#include "platform/core/ErrorGuard.h"
#include "platform/core/Services.h"

#include <QDebug>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

#include <QCoro/QCoroSignal>

#include <stdexcept>

const QStringList appFontFallbackFamilies = {
    QStringLiteral("NotoSansMyanmar"), QStringLiteral("Myanmar Text"), QStringLiteral("Noto Color Emoji"),
    QStringLiteral("Segoe UI Emoji"),  QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Sans"),
    QStringLiteral("Roboto"),
};

QString loadedCustomFontPath;

void AppFontFamilyNotifier::setValue(const QString& family)
{
    if (family == _value)
        return;
    _value = family;
    emit valueChanged(family);
}

AppFontFamilyNotifier& appFontFamilyNotifier()
{
    static AppFontFamilyNotifier notifier;
    return notifier;
}

namespace {
// Makes `alias` name the family that Qt registered from the font data.
void aliasFamily(const QString& alias, const QString& registered)
{
    if (alias == registered)
        return;
    QFont::removeSubstitutions(alias);
    QFont::insertSubstitution(alias, registered);
}

// Registers font data and returns its family; throws when Qt cannot read it.
QString registerFontData(const QByteArray& bytes, const QString& what, int* idOut = nullptr)
{
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) {
        if (id >= 0)
            QFontDatabase::removeApplicationFont(id);
        throw std::runtime_error(QStringLiteral("%1 is not a usable font").arg(what).toStdString());
    }
    if (idOut)
        *idOut = id;
    return families.first();
}

void registerAssetFont(const QString& family, const QString& asset)
{
    const QByteArray bytes = Services::assets().load(asset);
    aliasFamily(family, registerFontData(bytes, asset));
}

// The one shared load of the asset fonts.
class BundledFontLoad : public QObject {
    Q_OBJECT
public:
    enum class State { NotStarted, Running, Done };
    State state = State::NotStarted;
signals:
    void done();
};

BundledFontLoad& bundledFontLoad()
{
    static BundledFontLoad load;
    return load;
}

int customFontId = -1;
} // namespace

QCoro::Task<void> loadBundledAppFonts()
{
    BundledFontLoad& load = bundledFontLoad();
    if (load.state == BundledFontLoad::State::Done)
        co_return;
    if (load.state == BundledFontLoad::State::Running) {
        co_await qCoro(&load, &BundledFontLoad::done);
        co_return;
    }
    load.state = BundledFontLoad::State::Running;
    QStringList failures;
    for (const auto& [family, asset] : {std::pair{fontPyidaungsu, QStringLiteral("assets/fonts/Pyidaungsu.ttf")},
                                        std::pair{fontNotoSansMyanmar, QStringLiteral("assets/fonts/NotoSansMyanmar.ttf")}}) {
        try {
            registerAssetFont(family, asset);
        } catch (...) {
            failures << errorText(std::current_exception());
        }
    }
    if (failures.isEmpty())
        qDebug().noquote() << "Bundled Myanmar fonts loaded successfully.";
    else
        qDebug().noquote() << QStringLiteral("Bundled Myanmar font load failed: ") + failures.join(QStringLiteral("; "));
    load.state = BundledFontLoad::State::Done;
    emit load.done();
}

QCoro::Task<void> loadCustomFontFromPath(std::optional<QString> path)
{
    if (!path || path->trimmed().isEmpty())
        co_return;
    if (*path == loadedCustomFontPath)
        co_return;
    try {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("%1: %2").arg(*path, file.errorString()).toStdString());
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty())
            co_return;
        int id = -1;
        const QString family = registerFontData(bytes, *path, &id);
        aliasFamily(fontCustom, family);
        // The previous custom font is no longer reachable under "Custom Font".
        if (customFontId >= 0 && customFontId != id)
            QFontDatabase::removeApplicationFont(customFontId);
        customFontId = id;
        loadedCustomFontPath = *path;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Custom font load failed: ") + errorText(std::current_exception());
    }
}

QString resolveSavedAppFontFamily(const std::optional<QString>& savedChoice)
{
    if (!savedChoice || savedChoice->trimmed().isEmpty())
        return fontPyidaungsu;
    if (*savedChoice == QLatin1String("Noto Sans Myanmar"))
        return fontNotoSansMyanmar;
    for (const QString& known : {fontPyidaungsu, fontNotoSansMyanmar, fontSystemDefault, fontCustom})
        if (*savedChoice == known)
            return known;
    return fontPyidaungsu;
}

std::optional<QString> fontFamilyOrNull(const QString& family)
{
    if (family == fontSystemDefault)
        return std::nullopt;
    return family;
}

QStringList appFontFamiliesFor(const QString& family)
{
    const std::optional<QString> chosen = fontFamilyOrNull(family);
    QStringList families;
    families << (chosen ? *chosen : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    families << appFontFallbackFamilies;
    return families;
}

#include "AppFonts.moc"
