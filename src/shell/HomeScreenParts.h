#pragma once
// Pieces of the home screen shared by its files: icons, labels, the drawer
// overlay and the body that lays the video and the editor out.

#include "shell/HomeScreen.h"

#include "ai/AiEditExtension.h"
#include "ai/BatchTranslateDialog.h"
#include "ai/WhisperDialogs.h"
#include "document/EditorArea.h"
#include "export/ExportDialog.h"
#include "document/HistorySheet.h"
#include "document/RecoveryDialog.h"
#include "document/UnsavedChangesDialog.h"
#include "export/MergeQualityDialog.h"
#include "export/core/MergeExport.h"
#include "document/core/History.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/SubtitleFileOpener.h"
#include "platform/core/ErrorGuard.h"
#include "platform/core/LogFile.h"
#include "platform/core/OpenFileChannel.h"
#include "shell/AboutPage.h"
#include "shell/AppTheme.h"
#include "platform/GlyphIcon.h"
#include "shell/FileOpener.h"
#include "shell/RainbowLiveText.h"
#include "shell/SettingsDrawer.h"
#include "platform/core/AppFonts.h"
#include "shell/core/SettingsStore.h"
#include "preview/VideoArea.h"
#include "shell/WindowPlayback.h"
#include "preview/core/LogoImport.h"
#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QDesktopServices>
#include <QUrl>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSplitter>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

namespace homescreen {

// Material-style glyphs (24 x 24 view box).
inline const char* iconPath(const QString& name)
{
    static const QHash<QString, const char*> paths = {
        {QStringLiteral("menu"), "M3 18h18v-2H3v2zm0-5h18v-2H3v2zm0-7v2h18V6H3z"},
        {QStringLiteral("translate"),
         "M12.87 15.07l-2.54-2.51.03-.03c1.74-1.94 2.98-4.17 3.71-6.53H17V4h-7V2H8v2H1v1.99h11.17C11.5 7.92 10.44 "
         "9.75 9 11.35 8.07 10.32 7.3 9.19 6.69 8h-2c.73 1.63 1.73 3.17 2.98 4.56l-5.09 5.02L4 19l5-5 3.11 "
         "3.11.76-2.04zM18.5 10h-2L12 22h2l1.12-3h4.75L21 22h2l-4.5-12zm-2.62 7l1.62-4.33L19.12 17h-3.24z"},
        {QStringLiteral("download"), "M19 9h-4V3H9v6H5l7 7 7-7zM5 18v2h14v-2H5z"},
        {QStringLiteral("waveform"), "M7 18h2V6H7v12zm4 4h2V2h-2v20zm-8-8h2v-4H3v4zm12 4h2V6h-2v12zm4-8v4h2v-4h-2z"},
        {QStringLiteral("history"),
         "M13 3c-4.97 0-9 4.03-9 9H1l3.89 3.89.07.14L9 12H6c0-3.87 3.13-7 7-7s7 3.13 7 7-3.13 7-7 7c-1.93 "
         "0-3.68-.79-4.94-2.06l-1.42 1.42C8.27 19.99 10.51 21 13 21c4.97 0 9-4.03 9-9s-4.03-9-9-9zm-1 5v5l4.28 "
         "2.54.72-1.21-3.5-2.08V8H12z"},
        {QStringLiteral("more"),
         "M12 8c1.1 0 2-.9 2-2s-.9-2-2-2-2 .9-2 2 .9 2 2 2zm0 2c-1.1 0-2 .9-2 2s.9 2 2 2 2-.9 2-2-.9-2-2-2zm0 "
         "6c-1.1 0-2 .9-2 2s.9 2 2 2 2-.9 2-2-.9-2-2-2z"},
        {QStringLiteral("save"),
         "M17 3H5c-1.11 0-2 .9-2 2v14c0 1.1.89 2 2 2h14c1.1 0 2-.9 2-2V7l-4-4zm-5 16c-1.66 0-3-1.34-3-3s1.34-3 "
         "3-3 3 1.34 3 3-1.34 3-3 3zm3-10H5V5h10v4z"},
        {QStringLiteral("movie"),
         "M18 4l2 4h-3l-2-4h-2l2 4h-3l-2-4H8l2 4H7L5 4H4c-1.1 0-1.99.9-1.99 2L2 18c0 1.1.9 2 2 2h16c1.1 0 "
         "2-.9 2-2V4h-4z"},
    };
    return paths.value(name, "");
}

inline QIcon glyph(const QString& name, const QColor& color = Qt::white)
{
    return glyphIcon(iconPath(name), color, {24, 48});
}

inline QToolButton* iconButton(const QString& icon, const QString& tooltip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(glyph(icon));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

inline QToolButton* textButton(const QString& icon, const QString& text, QWidget* parent)
{
    auto* b = iconButton(icon, text, parent);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIconSize(QSize(18, 18));
    return b;
}

inline QString whisperLabel(const AppContext& s)
{
    return s.transcription.isRunning() ? QStringLiteral("Working...") : QStringLiteral("Whisper");
}

// One line of text cut with an ellipsis at the available width.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text)
    {
        _full = text;
        setToolTip(text);
        update();
    }
    QString fullText() const { return _full; }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(_full), QLabel::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(_full, Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    QString _full;
};

// Dims the screen behind the open drawer; a press outside the panel closes it.
class DrawerOverlay : public QWidget {
public:
    DrawerOverlay(HomeScreen* screen, QWidget* parent) : QWidget(parent), _screen(screen)
    {
        setObjectName(QStringLiteral("drawerOverlay"));
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 138));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        QWidget* panel = findChild<QWidget*>(QStringLiteral("drawerPanel"), Qt::FindDirectChildrenOnly);
        if (!panel || !panel->geometry().contains(event->position().toPoint()))
            _screen->closeDrawer();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            _screen->closeDrawer();
        else
            QWidget::keyPressEvent(event);
    }

private:
    HomeScreen* _screen;
};

} // namespace homescreen


// The body: the docked drawer (when open on a wide window), then a splitter
// with the video column and the editor column, side by side when the
// splitter is at least HomeScreen::sideBySideWidth wide, otherwise stacked.
// The video column is a vertical stack so that more panels can go under the
// picture; the picture takes what the column has left.
class HomeBody : public QWidget {
public:
    explicit HomeBody(QWidget* parent);

    QSplitter* splitter() const { return _splitter; }
    bool sideBySide() const { return _splitter->orientation() == Qt::Horizontal; }
    // Puts the panel at the left of the splitter, or takes it out (nullptr).
    void dock(QWidget* panel);
    // Chooses the orientation for the splitter's width, with the share of the
    // video column stored for it (or the default one).
    void applyOrientation();
    // The video column's share of the splitter in this orientation, as stored.
    static std::optional<double> storedVideoShare(bool sideBySide);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreShare();
    void storeShare();

    QHBoxLayout* _row;
    QSplitter* _splitter;
    bool _applying = false;
};
