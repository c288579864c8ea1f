// The cue list draws formatting tags (italic, bold, underline, colour) as
// such and never the tags themselves; the edit field keeps them.

#include "document/EditorArea.h"
#include "document/SubtitleDialogs.h"
#include "document/SubtitleListView.h"
#include "document/core/SubtitleDocumentOps.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTest>

namespace {
const QString fixtures = QStringLiteral(TESSALY_FIXTURES_DIR "/document/");

// The drawn text area of a row.
QImage rowText(EditorArea& area, int row)
{
    SubtitleListView* view = area.listView();
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    auto* delegate = static_cast<SubtitleRowDelegate*>(view->itemDelegate());
    return view->viewport()->grab().toImage().copy(delegate->geometry(rect, row, rect.height()).text);
}

// Width of the light (text) pixels, and how many pixels are plainly red.
std::pair<int, int> inkWidthAndRed(const QImage& image)
{
    int left = image.width();
    int right = -1;
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() > 120) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                ++red;
        }
    }
    return {right - left + 1, red};
}
}  // namespace

class TstCueListMarkup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerCoreServices(); }
    void tagsDrawnAsFormats();
};

void TstCueListMarkup::tagsDrawnAsFormats()
{
    QWidget window;
    window.resize(520, 760);
    AppContext state(&window);
    EditorArea* area = buildEditorArea(state.documentParts(), state.player, state.style, &window);
    area->setGeometry(window.rect());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QFile file(fixtures + "italics_colors.srt");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The fixture's first cue once more without its tags, to compare with.
    state.documentOps().loadContent(QString::fromUtf8(file.readAll())
                                             + QStringLiteral("\n\n5\n00:00:10,000 --> 00:00:11,000\nWhere are you going?"),
                                         QStringLiteral("italics_colors.srt"));
    QTRY_COMPARE(area->listModel()->rowCount(), 5);
    QTRY_VERIFY(!area->listView()->visualRect(area->listModel()->index(4)).isEmpty());
    const QByteArray shots = qgetenv("TESSALY_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window.grab().save(QString::fromUtf8(shots) + "/cue_list_tags.png");

    const QImage italic = rowText(*area, 0);
    const QImage plain = rowText(*area, 4);
    const auto [italicWidth, italicRed] = inkWidthAndRed(italic);
    const auto [plainWidth, plainRed] = inkWidthAndRed(plain);
    // The tags take no room (drawn, "<i>" and "</i>" would add seven
    // characters) and the words are slanted, so the rows differ.
    QVERIFY2(std::abs(italicWidth - plainWidth) < plainWidth / 10,
             qPrintable(QStringLiteral("%1 vs %2").arg(italicWidth).arg(plainWidth)));
    QVERIFY(italic.copy(0, 0, plain.width(), plain.height()) != plain);
    QCOMPARE(italicRed + plainRed, 0);
    // <font color=red> is drawn red.
    QVERIFY(inkWidthAndRed(rowText(*area, 3)).second > 30);

    // The edit field keeps the tags.
    emit area->listView()->editRequested(3);   // the pencil of row 4
    EditSubtitleDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = area->findChild<EditSubtitleDialog*>()) && dialog->isVisible());
    QCOMPARE(dialog->textEdit()->toPlainText(), QStringLiteral("<font color=red><i>Red italic</i></font>"));
    dialog->reject();
}

QTEST_MAIN(TstCueListMarkup)
#include "tst_cue_list_markup.moc"
