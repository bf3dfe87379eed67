#pragma once
// The sign-in view, the first page of the main window: a QR code to scan with
// a phone that is already signed in, or a phone number and an SMS code, with
// a display name asked for when the number has no account yet. While an
// account is being added it also offers a way back to the parked one.

#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "text/qr.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
struct Reply;

class LoginView : public QWidget {
    Q_OBJECT
public:
    enum Step : int { Qr = 0, Phone = 1, Code = 2, Name = 3 };

    explicit LoginView(QWidget *parent);

    // Starts the sign-in flow over from its first step; the main window calls
    // it every time it shows this page.
    void begin();

    // The name of the parked account the user may go back to; the main
    // window writes it (and repaints), the view only reads it.
    QString returnName;

signals:
    // The session now holds both tokens of the account just signed in.
    void signedIn();
    // The return pill was clicked.
    void returnAsked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Where the painted QR step goes at the view's current size: the panel
    // keeps its proportions and shrinks (never grows) to fit a low or narrow
    // view, so its phone link is never cut off.
    struct Panel {
        double k = 1;      // scale against the full-size panel
        QRectF rect;       // the panel
        QRectF box;        // the white box of the code
        int module = 0;    // module side in pixels, 0 when there is no symbol
        double quiet = 16; // white margin round the modules
    };

    void setStep(Step s);
    void next();
    void create();
    void poll();
    void sendCode();
    void finish(const Reply &reply);
    void busy(bool b);
    void fail(const QString &text);
    // A code the service did not take: the error shown, the field emptied
    // and focused for the next code.
    void codeRefused(const QString &text);
    // Saves a sign-in that carries an access token, a refresh token and a
    // user id, stops the QR flow and announces it; false (nothing saved)
    // when any of the three is missing.
    bool signIn(const QString &access, const QString &refresh, const QString &userId);

    void placeCard();
    QRectF phoneLink() const;
    QRectF returnButton() const;
    void restyle();
    void fillCountries();
    void reformat();
    void tick();
    Panel panel() const;
    void paintPill(QPainter &p) const;
    // The phone field's digits, and how many the chosen country needs.
    QString digits() const;
    int need() const;

    QString token;
    tarv::QrCode qr;
    QString status;
    QTimer pollTimer;
    bool polling = false;
    Step step = Qr;
    bool userExists = false;
    QString phone;
    int resendLeft = 0;
    QTimer resendTimer;
    // Asks for a QR code again after a failure.
    QTimer retryTimer;
    // The QR flow runs from begin() until a sign-in succeeds; each begin()
    // and each sign-in starts a new generation, and replies and retries of an
    // older one are dropped, so a signed-in session sends no QR requests.
    quint64 generation = 0;
    bool live = false;

    QFrame *card = nullptr;
    QLabel *title = nullptr;
    QLabel *hint = nullptr;
    QLabel *error = nullptr;
    QWidget *phoneRow = nullptr;
    QComboBox *country = nullptr;
    QLineEdit *phoneEdit = nullptr;
    QLineEdit *codeEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QPushButton *nextButton = nullptr;
    QPushButton *switchLink = nullptr;
    QPushButton *resendLink = nullptr;

    friend class TestLogin;
};
