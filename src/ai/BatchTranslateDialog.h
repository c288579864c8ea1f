#pragma once
// The "Batch AI Translation" dialog: the "Only untranslated lines" switch, the
// batch size, and while a run is in progress its progress and status. Its
// options are fresh every time it opens.

#include "ai/core/AiParts.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

class BatchTranslateDialog : public QDialog {
    Q_OBJECT
public:
    explicit BatchTranslateDialog(const AiParts& parts, QWidget* parent = nullptr);

    bool onlyUntranslated() const;
    int batchSize() const;  // 10..50, 30 when nothing is chosen

    QCheckBox* onlyUntranslatedSwitch() const { return _onlyUntranslated; }
    QComboBox* batchSizeMenu() const { return _batchSize; }
    QPushButton* closeButton() const { return _close; }
    QPushButton* currentBatchButton() const { return _currentBatch; }
    QPushButton* startButton() const { return _start; }
    QProgressBar* progressBar() const { return _progress; }
    QLabel* statusLabel() const { return _status; }
    // What START would send, said before it is pressed.
    QLabel* estimateLabel() const { return _estimate; }

private:
    void refresh();
    void onClose();
    void onCurrentBatch();
    void onStart();

    AiParts _parts;
    QCheckBox* _onlyUntranslated = nullptr;
    QComboBox* _batchSize = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _status = nullptr;
    QLabel* _estimate = nullptr;
    QPushButton* _close = nullptr;
    QPushButton* _currentBatch = nullptr;
    QPushButton* _start = nullptr;
};

// Opens the dialog (window-modal, deleted on close) and returns it.
BatchTranslateDialog* showBatchTranslateDialog(const AiParts& parts, QWidget* parent);
