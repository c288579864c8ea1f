// The root view, the splash, the animated title and the about page, on the
// offscreen platform with the real services. Set TESSALY_SCREENSHOT_DIR to
// keep pictures of the splash and the about page.

#include "platform/core/PreferenceSchema.h"
#include "platform/PluginRegistrant.h"
#include "platform/core/Services.h"
#include "shell/AboutPage.h"
#include "shell/HomeScreen.h"
#include "shell/RootView.h"
#include "shell/RainbowLiveText.h"
#include "shell/SplashScreen.h"
#include "platform/core/AppFonts.h"

#include "support/TaskWait.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>
#include <QtTest>

using tessaly_test::awaitTask;

namespace {
// Saves a PNG of the widget only when the screenshot folder variable is set and not empty, so an
// ordinary run writes no files.
void screenshot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + "/" + name + ".png");
}

// Gives the direction of the gradient line, from its start to its final stop, in radians. For a
// start of (10,44) and a final stop of (310,44) this is atan2(0, 300) = 0.
double angleOf(const QLinearGradient& g)
{
    return qAtan2(g.finalStop().y() - g.start().y(), g.finalStop().x() - g.start().x());
}

// A window holding the root view, as the host builds it.
struct Window {
    QWidget frame;
    // Owned by frame through the Qt parent given in the constructor, so it is deleted along with
    // the Window and must not be deleted on its own.
    RootView* app;
    // Fills the frame edge to edge with the root view and shows it, so page changes happen in a
    // visible window and the frame's title can be read.
    Window()
    {
        frame.resize(1000, 700);
        auto* layout = new QVBoxLayout(&frame);
        // Zero margins let the root view take the whole 1000x700 frame.
        layout->setContentsMargins(0, 0, 0, 0);
        app = new RootView(&frame);
        layout->addWidget(app);
        frame.show();
    }
};
} // namespace

class TestShellViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void rainbowGradientTurns_data();
    void rainbowGradientTurns();
    void rainbowColoursOnlyTheGlyphs();
    void rainbowRunsWhileShown();
    void splashIsReplacedAfterThreeSeconds();
    void savedFontChoiceReachesTheApplication_data();
    void savedFontChoiceReachesTheApplication();
    void aboutPageShowsTheAddressWhenTheBrowserRefuses();
    void aboutPageClosesBackToHome();
};

// Runs once before every test. Services and plugins are registered before any view is built, and
// the bundled fonts are awaited so that font checks can see them.
void TestShellViews::initTestCase()
{
    registerCoreServices();
    PluginRegistrant::registerAll();
    awaitTask(loadBundledAppFonts());
}

// Removes the font and privacy-address preferences before each test, so a value saved by one test
// cannot change what the next one sees.
void TestShellViews::init()
{
    Services::preferences().remove("app_font_family");
    Services::preferences().remove("custom_font_path");
    Services::preferences().remove(PreferenceSchema::name(PreferenceKey::PrivacyPolicyUrl));
}

void TestShellViews::rainbowGradientTurns_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("angle");
    QTest::newRow("start: horizontal") << 0.0 << 0.0;
    QTest::newRow("quarter: 1.57 rad") << 0.25 << 1.57;
    QTest::newRow("half") << 0.5 << 3.14;
}

void TestShellViews::rainbowGradientTurns()
{
    QFETCH(double, value);
    QFETCH(double, angle);
    // The bounds are offset from the origin, which puts the centre at (160, 44). A gradient placed
    // relative to (0,0) would therefore fail the centre and end-point checks.
    const QRectF bounds(10, 20, 300, 48);
    const QLinearGradient g = RainbowLiveText::gradientFor(bounds, value);
    // std::remainder folds the difference into [-π, π], so two angles that differ by a whole turn
    // compare as equal.
    QVERIFY(qAbs(std::remainder(angleOf(g) - angle, 2 * M_PI)) < 1e-9);
    // Turned about the centre, spanning the width of the bounds.
    QCOMPARE((g.start() + g.finalStop()) / 2, bounds.center());
    // At value 0 the line runs from x=10 to x=310. That is 300 long, the width of the bounds.
    QVERIFY(qFuzzyCompare(QLineF(g.start(), g.finalStop()).length(), bounds.width()));
    // There are five stops, and the first and last colours are the same, so the colour at the end
    // of the line matches the start. The middle colour sits at 0.5.
    const QGradientStops stops = g.stops();
    QCOMPARE(stops.size(), 5);
    QCOMPARE(stops.first().second, QColor::fromRgba(0xFF2196F3));
    QCOMPARE(stops.at(1).second, QColor::fromRgba(0xFF9C27B0));
    QCOMPARE(stops.at(2).second, QColor::fromRgba(0xFFFF9800));
    QCOMPARE(stops.at(3).second, QColor::fromRgba(0xFFF44336));
    QCOMPARE(stops.last().second, QColor::fromRgba(0xFF2196F3));
    QCOMPARE(stops.at(2).first, 0.5);
    // Only at value 0 is the line exactly horizontal with known ends. The centre (160,44) minus
    // and plus half the width (150) gives (10,44) and (310,44).
    if (value == 0.0) {
        QCOMPARE(g.start(), QPointF(10, 44));
        QCOMPARE(g.finalStop(), QPointF(310, 44));
    }
}

// Draws the title over a filled black background and scans every pixel of the grab.
void TestShellViews::rainbowColoursOnlyTheGlyphs()
{
    QWidget holder;
    QPalette p = holder.palette();
    p.setColor(QPalette::Window, Qt::black);
    holder.setPalette(p);
    holder.setAutoFillBackground(true);
    auto* text = new RainbowLiveText("TESSALY", 40, &holder);
    // Pinned at value 0 so the grab does not depend on timing. That value is the horizontal case
    // checked above, which has the same colour at both ends.
    text->freezeAt(0);
    text->resize(text->sizeHint());
    // The holder is sized to the text, so the scanned image contains only the title and its
    // background.
    holder.resize(text->sizeHint());
    const QImage img = holder.grab().toImage();
    // A pixel counts as glyph when its channel sum is above 300 out of 765, which on black can
    // only be text. The scan is column by column, so left is the first bright pixel of the
    // leftmost glyph column and right is the last one of the rightmost.
    int glyph = 0, pureWhite = 0;
    QColor left, right;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() > 300) {
                ++glyph;
                if (!left.isValid())
                    left = c;
                right = c;
            }
            if (c == Qt::white)
                ++pureWhite;  // pure white would mean an unmasked glyph
        }
    // More than 100 bright pixels shows that the text was drawn at all.
    QVERIFY(glyph > 100);
    QCOMPARE(pureWhite, 0);
    // Blue at both ends of the horizontal gradient.
    QVERIFY2(left.blue() > left.red() && right.blue() > right.red(), qPrintable(left.name() + " " + right.name()));
}

void TestShellViews::rainbowRunsWhileShown()
{
    // Two titles with different text and sizes. Neither animates until it is shown.
    RainbowLiveText a("Tessaly", 24), b("ORVANE", 35);
    QVERIFY(!a.isAnimating());
    a.show();
    // a runs for about 300 ms before b is shown, so a's value is ahead of b's when both are read.
    // A value above 0.04 shows that time has moved it.
    QTest::qWait(300);
    b.show();
    QVERIFY(a.isAnimating() && b.isAnimating());
    QVERIFY(a.value() > 0.04);
    QVERIFY(a.value() > b.value());  // independent cycles
    a.hide();
    // Hiding stops the animation again.
    QVERIFY(!a.isAnimating());
}

void TestShellViews::splashIsReplacedAfterThreeSeconds()
{
    Window w;
    // The QPointer turns null when the splash is destroyed, and the last check waits for that.
    QPointer<SplashScreen> splash = w.app->splash();
    QVERIFY(splash);
    QCOMPARE(w.app->currentPage(), splash.data());
    QCOMPARE(w.frame.windowTitle(), QStringLiteral("Tessaly"));
    auto* title = splash->title();
    QCOMPARE(title->text, QStringLiteral("TESSALY"));
    QCOMPARE(title->fontSize, 40.0);
    QCOMPARE(splash->findChild<QLabel*>("splashTagline")->text(), QStringLiteral("NORVIK"));
    // The screenshot is taken 1.5 s in, with the title partway through its animation.
    QTest::qWait(1500);
    screenshot(&w.frame, "splash");

    QTest::qWait(1200);  // 2.7 s: still the splash
    QCOMPARE(w.app->currentPage(), splash.data());
    // Allows up to 1.5 s more, about 4.2 s in total, for the home screen to replace the splash
    // near the 3 s mark.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<HomeScreen*>(w.app->currentPage()), 1500);
    // Depth 1 means the splash was replaced rather than pushed under the home screen.
    QCOMPARE(w.app->depth(), 1);  // nothing leads back to the splash
    QTRY_VERIFY(!splash);
}

void TestShellViews::savedFontChoiceReachesTheApplication_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("family");
    // Each row pairs a saved choice with the family the notifier must end at. An empty string
    // means nothing is saved, so init()'s removal stands and the default applies.
    QTest::newRow("nothing saved") << "" << "Pyidaungsu";
    QTest::newRow("older noto name") << "Noto Sans Myanmar" << "NotoSansMyanmar";
    QTest::newRow("custom font without a file") << "Custom Font" << "Custom Font";
    QTest::newRow("system default") << "System Default" << "System Default";
}

void TestShellViews::savedFontChoiceReachesTheApplication()
{
    QFETCH(QString, saved);
    QFETCH(QString, family);
    if (!saved.isEmpty())
        Services::preferences().setString("app_font_family", saved);
    // Resets the notifier to the default before the window is built, so any change comes from the
    // window reading the saved choice.
    appFontFamilyNotifier().setValue("Pyidaungsu");
    Window w;
    QTRY_COMPARE(appFontFamilyNotifier().value(), family);
    QStringList families = QApplication::font().families();
    // The application font lists the chosen family first, followed by the fallback list. For the
    // system default, the first entry is a real family rather than the literal name.
    QCOMPARE(families.mid(1), appFontFallbackFamilies);
    if (family == "System Default")
        QVERIFY(!families.contains("System Default"));
    else
        QCOMPARE(families.first(), family);
    // Building the window also sets a black window colour in the application-wide palette.
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(Qt::black));
}

void TestShellViews::aboutPageShowsTheAddressWhenTheBrowserRefuses()
{
    // Only web addresses are opened; this one is refused by the real opener.
    const QString address = QStringLiteral("ftp://example.invalid/privacy");
    // The stored address overrides the default, and privacyPolicyUrl() returns it at once.
    Services::preferences().setString(PreferenceSchema::name(PreferenceKey::PrivacyPolicyUrl), address);
    QCOMPARE(privacyPolicyUrl(), address);

    AboutPage page;
    page.resize(480, 900);
    page.show();
    // The message bar stays hidden until a link fails to open.
    QVERIFY(page.messageBar()->isHidden());
    screenshot(&page, "about");
    QTest::mouseClick(page.privacyButton(), Qt::LeftButton);
    // With a scheme other than a web address, the page stays open and shows the address in its
    // message bar.
    QTRY_VERIFY(page.messageBar()->isVisible());
    QCOMPARE(page.messageBar()->text(), address);
    QVERIFY(page.isVisible());
    screenshot(&page, "about-refused");

    Services::preferences().remove(PreferenceSchema::name(PreferenceKey::PrivacyPolicyUrl));
    // With the preference removed, the default address is used again.
    QCOMPARE(privacyPolicyUrl(), defaultPrivacyPolicyUrl);
}

void TestShellViews::aboutPageClosesBackToHome()
{
    Window w;
    // Waits up to 5 s for the splash to give way to the home screen.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<HomeScreen*>(w.app->currentPage()), 5000);
    auto* home = qobject_cast<HomeScreen*>(w.app->currentPage());
    bool closed = false;
    // closed is set only after the task from openAboutPage finishes, so it marks the moment the
    // page has closed.
    auto opening = [&]() -> QCoro::Task<void> {
        co_await openAboutPage(home->state());
        closed = true;
    };
    // The page is read right after the coroutine starts, with no event loop run in between, so
    // opening pushes it onto the root view at once.
    auto task = opening();
    QPointer<AboutPage> page = qobject_cast<AboutPage*>(w.app->currentPage());
    QVERIFY(page);
    // Two pages deep: the home screen with the about page on top.
    QCOMPARE(w.app->depth(), 2);
    // Collects the text of every label on the page, so the checks below do not depend on which
    // label holds which text.
    const auto texts = [&] {
        QStringList t;
        for (auto* l : page->findChildren<QLabel*>())
            t << l->text();
        return t;
    }();
    for (const char* expected : {"About", "Tessaly", "Version 1.0.0+1", "App Developer", "Orvane", "App Description"})
        QVERIFY2(texts.contains(expected), expected);
    QVERIFY(!page->findChild<QLabel*>("appIcon")->pixmap().isNull());
    // Still false while the page is open, because the coroutine is suspended until it closes.
    QVERIFY(!closed);
    QTest::mouseClick(page->findChild<QAbstractButton*>("backButton"), Qt::LeftButton);
    QTRY_VERIFY(closed);
    QCOMPARE(w.app->currentPage(), home);
    // Closing deletes the page, which clears the QPointer.
    QVERIFY(!page);
}

QTEST_MAIN(TestShellViews)
#include "tst_shell_views.moc"
