/*
 * Holds the watermark settings, the logo settings, the loaded logo image and the edit target in
 * one QObject. Each setter compares the old and new value and emits its signal only on a real
 * change. The update templates copy the current value, let a callable change the copy and pass it
 * through the matching setter, so a change that leaves everything equal emits nothing. setLogo and
 * setLogoImage both emit logoChanged.
 */
#pragma once
// The watermark and the logo drawn over the picture: their stored settings,
// the logo picture in memory, and which overlay the full-screen edit panel
// moves.

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QString>

#include <optional>

struct WatermarkSettings {
    bool enabled = false;
    QString text = QStringLiteral("Tessaly");
    QPointF position{0.5, 0.12};
    double scale = 1.0;

    // A watermark whose text is only whitespace counts as hidden even when it is enabled.
    bool visible() const { return enabled && !text.trimmed().isEmpty(); }
    bool operator==(const WatermarkSettings&) const = default;
};

struct LogoSettings {
    bool enabled = false;
    std::optional<QString> path;  // the stored copy of the picked image
    QPointF position{0.86, 0.12};
    double scale = 1.0;
    double opacity = 1.0;

    bool operator==(const LogoSettings&) const = default;
};

// The logo picture as read from `bytesPath`.
struct LogoImage {
    // The fields are optional so that an image that is not loaded, or whose pixel size is unknown,
    // differs from a real value.
    std::optional<QByteArray> bytes;
    std::optional<QString> bytesPath;
    double aspectRatio = 1.0;
    std::optional<int> pixelWidth;
    std::optional<int> pixelHeight;

    bool operator==(const LogoImage&) const = default;
};

// What the full-screen edit panel's buttons move and scale.
enum class OverlayTarget { Subtitle, Watermark, Logo };

class WatermarkLogoSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const WatermarkSettings& watermark() const { return m_watermark; }
    void setWatermark(const WatermarkSettings& watermark)
    {
        if (watermark == m_watermark)
            return;
        m_watermark = watermark;
        emit watermarkChanged();
    }
    template <typename Change>
    void updateWatermark(Change&& change)
    {
        WatermarkSettings next = m_watermark;
        // The callable works on the copy, so it can change several fields and the signal still
        // fires at most once.
        change(next);
        setWatermark(next);
    }

    const LogoSettings& logo() const { return m_logo; }
    void setLogo(const LogoSettings& logo)
    {
        if (logo == m_logo)
            return;
        m_logo = logo;
        emit logoChanged();
    }
    template <typename Change>
    void updateLogo(Change&& change)
    {
        LogoSettings next = m_logo;
        change(next);
        setLogo(next);
    }

    const LogoImage& logoImage() const { return m_logoImage; }
    void setLogoImage(const LogoImage& image)
    {
        if (image == m_logoImage)
            return;
        m_logoImage = image;
        // Shares logoChanged with setLogo, so listeners to that one signal see changes to either
        // the settings or the picture.
        emit logoChanged();
    }

    OverlayTarget editTarget() const { return m_editTarget; }
    void setEditTarget(OverlayTarget target)
    {
        if (target == m_editTarget)
            return;
        m_editTarget = target;
        emit editTargetChanged();
    }

signals:
    void watermarkChanged();
    void logoChanged();
    void editTargetChanged();

private:
    WatermarkSettings m_watermark;
    LogoSettings m_logo;
    LogoImage m_logoImage;
    OverlayTarget m_editTarget = OverlayTarget::Subtitle;
};
