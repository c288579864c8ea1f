#pragma once
// The about page: icon, name, version, developer, a description and the
// privacy-policy button.

#include <QCoro/QCoroTask>

#include <QFrame>
#include <QWidget>

class AppContext;
class QLabel;
class QPushButton;
class QTimer;

// The privacy-policy address: the stored preference, or the default.
inline const QString defaultPrivacyPolicyUrl = QStringLiteral("https://orvane.github.io/tessaly/privacy-policy.html");
QString privacyPolicyUrl();

// A label (dimmed, taking the free width) and a value (bold) on a faint rounded panel.
class AboutInfoRow : public QFrame {
    Q_OBJECT
public:
    AboutInfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);
};

class AboutPage : public QWidget {
    Q_OBJECT
public:
    explicit AboutPage(QWidget* parent = nullptr);

    QPushButton* privacyButton() const { return _privacyButton; }
    // The short message at the bottom of the page (hidden when none).
    QLabel* messageBar() const { return _message; }
    void showMessage(const QString& text);

signals:
    void closeRequested();

private:
    QWidget* buildTitleBar();
    QWidget* buildContent(QWidget* parent);
    QLabel* buildMessageBar();

    QPushButton* _privacyButton;
    QLabel* _message;
    QTimer* _messageTimer;
};

// Pushes the about page onto the navigator; completes when it is closed.
QCoro::Task<void> openAboutPage(AppContext& state);
// Opens the privacy policy in the browser; a refusal shows the address on the page.
QCoro::Task<void> openPrivacyPolicy(AboutPage* page);
