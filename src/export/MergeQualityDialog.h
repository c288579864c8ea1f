#pragma once
// "Merge Video Quality": the three presets of the video export, one row each
// with a radio mark, its label and description; "CANCEL" and "START". It lies
// over the window on a dark barrier; a click on the barrier or Escape closes
// it without a choice, like "CANCEL".

#include "export/core/MergeExport.h"

#include <QCoro/QCoroTask>

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;

// One preset row: radio mark, label, description beneath.
class MergeQualityRow : public QAbstractButton {
    Q_OBJECT
public:
    MergeQualityRow(const MergeQualityConfig& preset, QWidget* parent);
    const MergeQualityConfig& preset() const { return _preset; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MergeQualityConfig _preset;
};

class MergeQualityDialog : public QWidget {
    Q_OBJECT
public:
    // Opens the dialog over the window of the state's screen and waits for
    // the choice; nullopt when cancelled or dismissed.
    static QCoro::Task<std::optional<MergeQualityConfig>> showMergeQualityDialog(QWidget* anchor,
                                                                                 MergeQualityConfig current);

    // The open dialog, if any (for tests and the screenshot tool).
    static MergeQualityDialog* current();

    QList<MergeQualityRow*> rows() const { return _rows; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* startButton() const { return _start; }
    QWidget* panel() const { return _panel; }
    MergeExportQuality selected() const { return _selected; }
    void select(MergeExportQuality quality);

    // Closes with the selected preset / without a choice.
    void start();
    void cancel();

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MergeQualityDialog(QWidget* window, MergeExportQuality initial,
                       std::shared_ptr<std::optional<MergeQualityConfig>> result);
    ~MergeQualityDialog() override;
    void finish(std::optional<MergeQualityConfig> choice);
    void place();

    std::shared_ptr<std::optional<MergeQualityConfig>> _result;
    MergeExportQuality _selected;
    QWidget* _panel = nullptr;
    QList<MergeQualityRow*> _rows;
    QPushButton* _cancel = nullptr;
    QPushButton* _start = nullptr;
    bool _finished = false;
};

// The export's quality question, asked with the dialog over `anchor`'s window.
class DialogQualityChooser : public QualityChooser {
public:
    explicit DialogQualityChooser(QWidget* anchor) : m_anchor(anchor) {}
    QCoro::Task<std::optional<MergeQualityConfig>> chooseQuality(MergeQualityConfig current) override;
    // "talk_my.mp4 is already in ~/Downloads/Tessaly": Replace, Keep Both or Cancel.
    QCoro::Task<ExistingOutput> askReplace(QString path) override;
    static QString replaceQuestion(const QString& path);

private:
    QPointer<QWidget> m_anchor;
};
