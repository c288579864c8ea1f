#pragma once
// The edit panel of the full-screen video page: a row of square buttons that
// choose the overlay to edit (subtitle, watermark, logo) and move or scale it
// in fixed steps. Hidden while no overlay can be edited.

#include "preview/core/PreviewParts.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QScrollArea;
class QToolButton;

class FullscreenEditControls : public QWidget {
    Q_OBJECT
public:
    // The panel over `page`, placed centred at its bottom.
    static FullscreenEditControls* buildFullscreenEditControls(const PreviewParts& parts, QWidget* page);

    FullscreenEditControls(const PreviewParts& parts, QWidget* page);

    // Re-reads the state: visibility, enabled targets and the highlight.
    void sync();
    // Places the panel: 10 px from the page's sides, 62 px above its bottom.
    void placeInPage();

    static constexpr int buttonSide = 42;
    static constexpr int sideInset = 10;
    static constexpr int bottomInset = 62;

    // The button with this tooltip ("Edit subtitle", "Shrink", ...), or nullptr.
    QToolButton* buttonFor(const QString& toolTip) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* fullscreenTargetButton(OverlayTarget target, const QString& icon, const QString& toolTip);
    QToolButton* fullscreenEditButton(const QString& icon, const QString& toolTip, std::function<void()> action);
    void styleTargetButton(QToolButton* button, bool active);

    PreviewParts _parts;
    QScrollArea* _scroll = nullptr;
    QWidget* _row = nullptr;
    QList<QPair<OverlayTarget, QToolButton*>> _targetButtons;
};
