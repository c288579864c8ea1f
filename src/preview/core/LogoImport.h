#pragma once
// Turning a picked image file into the logo: choosing the best copy of its
// bytes, removing the background of JPEG images, storing a copy in the
// application's own folder and reading the image size. At start-up the stored
// copy is loaded back.

#include "platform/core/Services.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

#include "platform/core/UserMessages.h"
#include "preview/core/WatermarkLogoSettings.h"

// The chosen import.
struct LogoSource {
    QByteArray bytes;        // the image bytes to store and show
    QString extension;       // ".png" or ".webp"
    double aspectRatio = 1.0;
    int width = 1;
    int height = 1;
    bool fromJpeg = false;   // the chosen bytes were JPEG by their content
};

struct LogoImageInfo {
    double aspectRatio = 1.0;
    int height = 1;
    int width = 1;
};

// An image that neither the image decoder nor the PNG/WebP/JPEG paths can read.
struct LogoDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class LogoImport {
public:
    LogoImport(WatermarkLogoSettings& overlays, UserMessages& messages) : m_overlays(&overlays), m_messages(&messages) {}

    // Stores a copy of the image (read from its path unless its bytes are
    // given) as the logo; the picker and the file opener end here.
    void importLogo(const PickedFile& picked);
    // Reloads the stored copy named by the logo path (once after the first frame).
    QCoro::Task<void> loadLogoBytes();

    // Throws LogoDecodeError when a candidate cannot be converted.
    static std::optional<LogoSource> selectBestLogoSource(const PickedFile& picked);
    // Stores the copy and makes it the logo; false (and no change) when the copy cannot be written.
    bool applyPickedLogo(const LogoSource& source);

    static LogoImageInfo readImageInfo(const QByteArray& bytes);
    static std::optional<QString> detectImageExtension(const QByteArray& bytes);
    static bool looksLikeSameBytes(const QList<QByteArray>& candidates, const QByteArray& bytes);
    static QString logoExtensionForSavedCopy(const std::optional<QString>& detected,
                                              const std::optional<QString>& nameExtension, bool nameIsPngOrWebp);
    static QByteArray logoBytesForSavedCopy(const QByteArray& bytes);
    static QByteArray encodeImageAsPng(const QByteArray& bytes);
    static QByteArray jpegLogoBytesWithRestoredAlpha(const QByteArray& bytes);
    static QString safeLogoFileStem();

    // The folder of the stored copy: the application support folder + "/logos".
    static QString logoFolder();

    static QString unsupportedFormatMessage() { return QStringLiteral("Unsupported logo format."); }
    static QString jpegSavedMessage()
    {
        return QStringLiteral("JPG has no alpha; saved as PNG with background removal.");
    }

private:
    QPointer<WatermarkLogoSettings> m_overlays;
    QPointer<UserMessages> m_messages;
};
