/*
 * Builds and checks the two whole-file timing dialogs. ShiftTimesDialog reads one offset and a
 * scope from radio buttons whose ids are the Scope values. It turns the scope into a first and
 * last row and passes them to TimingEdits::shift. StretchTimesDialog pairs two cue numbers with
 * typed start times and passes the resulting sync points to TimingEdits::stretch. Each accept
 * override keeps the dialog open and puts a message in the shared problem label when input does
 * not parse or the edit reports no change; only an edit that took place reaches QDialog::accept.
 */
#include "timeline/TimingDialogs.h"

#include "document/core/SubtitleDocument.h"
#include "timeline/core/TimingEdits.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Gives the start of a row's cue in whole milliseconds, truncated from the document's duration.
qint64 startMs(const SubtitleDocument& document, int row)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(document.cue(row).start).count();
}

// The label stays hidden until showProblem gives it a non-empty text.
QLabel* makeProblemLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("timingProblem"));
    label->setStyleSheet(QStringLiteral("color: #FF8A80;"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

// An empty text hides the label again.
void showProblem(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

const QString timeHint = QStringLiteral("h:mm:ss,mmm or seconds");

} // namespace

// A selected row the document lacks becomes -1, which disables the two scopes that depend on the
// selection.
ShiftTimesDialog::ShiftTimesDialog(SubtitleDocument& document, int selectedRow, QWidget* parent)
    : QDialog(parent), m_document(document), m_selectedRow(document.contains(selectedRow) ? selectedRow : -1)
{
    setWindowTitle(tr("Shift Times"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_offset = new QLineEdit(this);
    m_offset->setObjectName(QStringLiteral("shiftOffset"));
    m_offset->setPlaceholderText(tr("-0:00:01,500 or 2.5"));
    m_offset->setToolTip(tr("Later with a positive offset, earlier with a negative one (%1)").arg(timeHint));
    form->addRow(tr("Offset"), m_offset);
    column->addLayout(form);

    m_scope = new QButtonGroup(this);
    const std::pair<Scope, QString> scopes[] = {
        {Scope::All, tr("All cues")},
        {Scope::FromSelected, tr("The selected cue and every cue after it")},
        {Scope::Selected, tr("The selected cue only")},
    };
    for (const auto& [scope, text] : scopes) {
        auto* button = new QRadioButton(text, this);
        button->setEnabled(scope == Scope::All || m_selectedRow >= 0);
        // Each button's id is its Scope value, so accept can turn checkedId back into a Scope.
        m_scope->addButton(button, int(scope));
        column->addWidget(button);
    }
    // All is always enabled, so the dialog always opens with a usable scope.
    m_scope->button(int(Scope::All))->setChecked(true);

    m_problem = makeProblemLabel(this);
    column->addWidget(m_problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Shift"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ShiftTimesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ShiftTimesDialog::reject);
    column->addWidget(buttons);
}

void ShiftTimesDialog::setScope(Scope scope)
{
    // Scopes that are disabled or missing are ignored, and the current choice stays.
    if (QAbstractButton* button = m_scope->button(int(scope)); button && button->isEnabled())
        button->setChecked(true);
}

// Any problem leaves the dialog open with the reason shown; only a shift that took place closes
// it.
void ShiftTimesDialog::accept()
{
    const std::optional<qint64> offset = TimingEdits::parseTime(m_offset->text());
    if (!offset) {
        showProblem(m_problem, tr("Type the offset as %1, for example -0:00:01,500 or 2.5.").arg(timeHint));
        return;
    }
    if (*offset == 0) {
        showProblem(m_problem, tr("An offset of zero changes nothing."));
        return;
    }
    const auto scope = Scope(m_scope->checkedId());
    // The scope sets the rows: All runs from 0 to the last row, FromSelected from the selected row
    // to the last, and Selected covers that row alone.
    const int first = scope == Scope::All ? 0 : m_selectedRow;
    const int last = scope == Scope::Selected ? m_selectedRow : m_document.count() - 1;
    // A false result is reported as there being no cues to shift.
    if (!TimingEdits::shift(m_document, first, last, *offset)) {
        showProblem(m_problem, tr("There are no cues to shift."));
        return;
    }
    QDialog::accept();
}

StretchTimesDialog::StretchTimesDialog(SubtitleDocument& document, QWidget* parent)
    : QDialog(parent), m_document(document)
{
    setWindowTitle(tr("Stretch Times"));
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Pick two cues far apart and type where each one should start. "
                                "Every time in between and around them follows in proportion."),
                             this);
    intro->setWordWrap(true);
    column->addWidget(intro);
    // With no cues the spin boxes still range over 1..1 rather than an empty range.
    const int count = std::max(document.count(), 1);
    for (int point = 0; point < 2; ++point) {
        auto* form = new QFormLayout;
        m_cue[point] = new QSpinBox(this);
        m_cue[point]->setObjectName(QStringLiteral("syncCue%1").arg(point + 1));
        m_cue[point]->setRange(1, count);
        // The first point defaults to the first cue and the second to the last, the widest spread.
        m_cue[point]->setValue(point == 0 ? 1 : count);
        m_now[point] = new QLabel(this);
        m_time[point] = new QLineEdit(this);
        m_time[point]->setObjectName(QStringLiteral("syncTime%1").arg(point + 1));
        m_time[point]->setToolTip(timeHint);
        form->addRow(point == 0 ? tr("First sync cue") : tr("Second sync cue"), m_cue[point]);
        form->addRow(tr("Starts now at"), m_now[point]);
        form->addRow(tr("Should start at"), m_time[point]);
        column->addLayout(form);
        // Changing the cue number refreshes both its current start and the time field, overwriting
        // anything typed there.
        connect(m_cue[point], &QSpinBox::valueChanged, this, [this, point] { showCurrentTime(point); });
        showCurrentTime(point);
    }
    m_problem = makeProblemLabel(this);
    column->addWidget(m_problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Stretch"));
    connect(buttons, &QDialogButtonBox::accepted, this, &StretchTimesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StretchTimesDialog::reject);
    column->addWidget(buttons);
}

void StretchTimesDialog::showCurrentTime(int point)
{
    const int row = m_cue[point]->value() - 1;
    // Empty when the number names no cue, as in an empty document.
    const QString now = m_document.contains(row) ? TimingEdits::formatTime(startMs(m_document, row)) : QString();
    m_now[point]->setText(now);
    m_time[point]->setText(now);
}

void StretchTimesDialog::accept()
{
    SyncPoint points[2];
    for (int point = 0; point < 2; ++point) {
        const int row = m_cue[point]->value() - 1;
        const std::optional<qint64> to = TimingEdits::parseTime(m_time[point]->text());
        if (!m_document.contains(row)) {
            showProblem(m_problem, tr("There are no cues to stretch."));
            return;
        }
        if (!to) {
            showProblem(m_problem, tr("Type the time of cue %1 as %2.").arg(row + 1).arg(timeHint));
            return;
        }
        // Each sync point pairs the cue's current start with the start that was typed for it.
        points[point] = {startMs(m_document, row), *to};
    }
    // TimingEdits::syncPointsProblem decides whether the two points can define a stretch, and its
    // text is shown as it is.
    if (const QString problem = TimingEdits::syncPointsProblem(points[0], points[1]); !problem.isEmpty()) {
        showProblem(m_problem, problem);
        return;
    }
    // A false result is reported as no time changing.
    if (!TimingEdits::stretch(m_document, points[0], points[1])) {
        showProblem(m_problem, tr("The new times are the times the cues have already."));
        return;
    }
    QDialog::accept();
}
