/*
 * Signs the user in by QR code, or by phone number and SMS code. The QR path goes from create() to
 * poll(), repeated on a timer until the code is confirmed or expires; the phone path goes through
 * sendCode() and next(), with a name step for new numbers, and ends in finish(). Both paths store
 * the session through signIn(). setStep() shows the stage and starts or stops the polling. begin()
 * has to open each run: create() and poll() do nothing while live is false, and generation tells
 * QR replies of an earlier run apart.
 */
#include "shell/LoginView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/Api.h"
#include "core/Session.h"
#include "look/Theme.h"

namespace {

const int kPollMs = 2000;
const int kRetryMs = 5000;
const int kResendSeconds = 300;
const int kCodeLength = 6;

QString str(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

QJsonObject dataOf(const Reply &r) { return r.data().toObject(); }

// The text for a sign-in reply that cannot be used: the service's own text
// when it failed, a plain one when it answered success without the keys.
QString unusable(const Reply &r)
{
    return r.ok() ? QStringLiteral("Сервер не прислал данные для входа, попробуйте ещё раз") : r.error();
}

} // namespace

LoginView::LoginView(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    pollTimer.setInterval(kPollMs);
    resendTimer.setInterval(1000);
    retryTimer.setInterval(kRetryMs);
    // Fires once per failure; create() arms it again if the next try fails too.
    retryTimer.setSingleShot(true);

    card = new QFrame(this);
    card->setObjectName(QStringLiteral("loginCard"));
    auto *box = new QVBoxLayout(card);
    box->setContentsMargins(36, 32, 36, 28);
    box->setSpacing(12);

    title = new QLabel(card);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    title->setTextFormat(Qt::PlainText);
    box->addWidget(title);

    hint = new QLabel(card);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    box->addWidget(hint);
    box->addSpacing(8);

    phoneRow = new QWidget(card);
    auto *row = new QHBoxLayout(phoneRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    country = new QComboBox(phoneRow);
    phoneEdit = new QLineEdit(phoneRow);
    row->addWidget(country, 0);
    row->addWidget(phoneEdit, 1);
    box->addWidget(phoneRow);
    // Runs before the signals are connected below, so filling the list does not call reformat().
    fillCountries();

    codeEdit = new QLineEdit(card);
    codeEdit->setObjectName(QStringLiteral("code"));
    codeEdit->setPlaceholderText(QStringLiteral("Код из SMS"));
    codeEdit->setAlignment(Qt::AlignCenter);
    codeEdit->setMaxLength(kCodeLength);
    // Accepts zero to six digits, so a partly typed code is allowed in the field; next() checks
    // for the full length.
    codeEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), codeEdit));
    box->addWidget(codeEdit);

    nameEdit = new QLineEdit(card);
    nameEdit->setPlaceholderText(QStringLiteral("Ваше имя"));
    nameEdit->setMaxLength(64);
    box->addWidget(nameEdit);

    error = new QLabel(card);
    error->setObjectName(QStringLiteral("error"));
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    error->setTextFormat(Qt::PlainText);
    error->hide();
    box->addWidget(error);

    nextButton = new QPushButton(card);
    nextButton->setObjectName(QStringLiteral("next"));
    nextButton->setCursor(Qt::PointingHandCursor);
    nextButton->setMinimumHeight(44);
    box->addWidget(nextButton);

    resendLink = new QPushButton(card);
    resendLink->setObjectName(QStringLiteral("link"));
    resendLink->setCursor(Qt::PointingHandCursor);
    box->addWidget(resendLink);
    box->addSpacing(8);

    switchLink = new QPushButton(card);
    switchLink->setObjectName(QStringLiteral("link"));
    switchLink->setCursor(Qt::PointingHandCursor);
    box->addWidget(switchLink);

    connect(&pollTimer, &QTimer::timeout, this, &LoginView::poll);
    connect(&resendTimer, &QTimer::timeout, this, &LoginView::tick);
    connect(&retryTimer, &QTimer::timeout, this, &LoginView::create);
    connect(nextButton, &QPushButton::clicked, this, &LoginView::next);
    connect(phoneEdit, &QLineEdit::returnPressed, this, &LoginView::next);
    connect(codeEdit, &QLineEdit::returnPressed, this, &LoginView::next);
    connect(nameEdit, &QLineEdit::returnPressed, this, &LoginView::next);
    // The sixth digit sends the code without a click. A shorter text, or one set while the button
    // is disabled, starts nothing.
    connect(codeEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.size() == kCodeLength && nextButton->isEnabled())
            next();
    });
    connect(resendLink, &QPushButton::clicked, this, [this] {
        if (resendLeft == 0)
            sendCode();
    });
    // Only the number step leads to the QR code; from the code and name steps the link goes back
    // to the number.
    connect(switchLink, &QPushButton::clicked, this, [this] { setStep(step == Phone ? Qr : Phone); });
    connect(phoneEdit, &QLineEdit::textEdited, this, &LoginView::reformat);
    connect(country, &QComboBox::currentIndexChanged, this, &LoginView::reformat);
    connect(Theme::get(), &Theme::changed, this, [this] {
        update();
        restyle();
    });

    restyle();
    card->hide();
}

void LoginView::begin()
{
    // A new generation: whatever an earlier run still has in flight or
    // scheduled is dropped.
    ++generation;
    live = true;
    // The reply that would have cleared this flag is now dropped by its generation check. Left
    // set, it would keep poll() from ever asking again.
    polling = false;
    retryTimer.stop();
    token.clear();
    qr = tarv::QrCode{};
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QStringLiteral("--login-phone"))) {
        // Straight to the number: a QR code is asked for only once the user
        // goes to the QR step (setStep asks then, the token being empty).
        setStep(Phone);
        phoneEdit->setFocus();
    } else {
        if (step != Qr)
            setStep(Qr);
        create();
    }
    const QString digitsArg = QStringLiteral("--login-digits=");
    for (const QString &a : args) {
        if (a.startsWith(digitsArg))
            phoneEdit->insert(a.mid(digitsArg.size()));
    }
}

// Shows the fields and texts of step s. It is also called with the step already shown, by tick()
// every second of the countdown, so focus, clearing and hiding the error are tied to a real change
// of step. Without those checks a half-typed code would be wiped each second.
void LoginView::setStep(Step s)
{
    const Step old = step;
    step = s;
    card->setVisible(s != Qr);
    if (s != Qr) {
        // Only the timer stops; the token is kept, so coming back to the QR step goes on polling
        // the same code.
        pollTimer.stop();
        phoneRow->setVisible(s == Phone);
        codeEdit->setVisible(s == Code);
        nameEdit->setVisible(s == Name);
        resendLink->setVisible(s == Code);
        if (s == Phone) {
            nextButton->setEnabled(digits().size() == need());
            title->setText(QStringLiteral("Вход по номеру"));
            hint->setText(QStringLiteral("Укажите страну и номер телефона — пришлём код в SMS"));
            nextButton->setText(QStringLiteral("Получить код"));
            switchLink->setText(QStringLiteral("Войти по QR-коду"));
            if (old != Phone) {
                phoneEdit->setFocus();
                error->hide();
            }
        } else {
            nextButton->setEnabled(true);
            switchLink->setText(QStringLiteral("Изменить номер"));
            if (s == Code) {
                title->setText(QStringLiteral("Код из SMS"));
                hint->setText(QStringLiteral("Отправили код на %1").arg(phone));
                nextButton->setText(QStringLiteral("Войти"));
                resendLink->setEnabled(resendLeft == 0);
                // Minutes and two-digit seconds: 300 is shown as 5:00 and 65 as 1:05.
                resendLink->setText(resendLeft > 0 ? QStringLiteral("Отправить ещё раз через %1:%2")
                                                         .arg(resendLeft / 60)
                                                         .arg(resendLeft % 60, 2, 10, QLatin1Char('0'))
                                                   : QStringLiteral("Отправить код ещё раз"));
                if (old != Code) {
                    codeEdit->clear();
                    codeEdit->setFocus();
                    error->hide();
                }
            } else {
                title->setText(QStringLiteral("Как вас зовут?"));
                hint->setText(
                    QStringLiteral("Номер %1 ещё не зарегистрирован. Укажите имя — его увидят собеседники").arg(phone));
                nextButton->setText(QStringLiteral("Зарегистрироваться"));
                if (old != Name) {
                    nameEdit->setFocus();
                    error->hide();
                }
            }
        }
        placeCard();
    } else if (old != Qr) {
        error->hide();
        // finish() comes here after signIn() has cleared live, so the return to the QR step then
        // neither polls nor asks for a code.
        if (live) {
            // A token still held is polled further; poll() clears one that expired during the
            // phone steps, and then a new code is asked for.
            if (!token.isEmpty())
                pollTimer.start();
            else
                create();
        }
    }
    update();
}

void LoginView::create()
{
    // Away from the QR step no code is shown: one is asked for when the
    // user comes back to it.
    if (!live || step != Qr)
        return;
    status = QStringLiteral("Получаем код…");
    update();
    // Compared again when the reply arrives. begin() and signIn() both raise generation, so a code
    // asked for before either of them is not shown afterwards.
    const quint64 gen = generation;
    Api::get()->send(QStringLiteral("POST"), QStringLiteral("/auth/qr/create"), QJsonObject(),
        guarded(this, [this, gen](const Reply &r) {
            if (gen != generation || !live)
                return;
            QString const t = str(dataOf(r), "token");
            if (!t.isEmpty()) {
                token = t;
                qr = tarv::qr_encode(QStringLiteral("qr:%1").arg(t).toUtf8().toStdString());
                status = QStringLiteral("Ждём подтверждения…");
                // The user may have gone to the phone step while the code
                // was on its way: the step's return starts the polling.
                if (step == Qr)
                    pollTimer.start();
                update();
                return;
            }
            status = r.error();
            update();
            // A reply without a token leads to another try after 5 seconds. If the user has left
            // the QR step by then, create() returns at once and setStep() asks on the way back.
            retryTimer.start();
        }));
}

// Asks whether the code on show has been confirmed. The timer ticks every 2 seconds whether or not
// a reply has come, so polling holds back further requests while one is under way.
void LoginView::poll()
{
    if (!live || token.isEmpty() || polling)
        return;
    polling = true;
    const QString asked = token;
    const quint64 gen = generation;
    Api::get()->send(QStringLiteral("GET"), QStringLiteral("/auth/qr/poll/") + Api::seg(asked), QJsonObject(),
        guarded(this, [this, asked, gen](const Reply &r) {
            if (gen != generation)
                return;
            // Cleared after the generation check, so a late reply of an earlier run cannot release
            // the flag of a request in this one. Cleared before the token check, since a reply for
            // a replaced token must still let the next poll through.
            polling = false;
            if (asked != token || !live)
                return;
            // Any status but the two handled below, or none at all, changes nothing: the timer
            // runs on and the next tick asks again.
            QJsonObject const d = dataOf(r);
            QString const st = str(d, "status");
            if (st == QLatin1String("confirmed")) {
                QJsonObject const auth = d.value(QLatin1String("auth")).toObject();
                QString const id = str(auth.value(QLatin1String("user")).toObject(), "id");
                if (signIn(str(auth, "accessToken"), str(auth, "refreshToken"), id)) {
                    // Reads the session, not the reply: signedIn is emitted only when both tokens
                    // are there after the save.
                    Session const *s = Session::get();
                    if (!s->access.isEmpty() && !s->refresh.isEmpty())
                        emit signedIn();
                    return;
                }
                // The code is used up either way: show why, and
                // offer a fresh one a little later.
                pollTimer.stop();
                token.clear();
                qr = tarv::QrCode{};
                status = unusable(r);
                update();
                retryTimer.start();
            } else if (st == QLatin1String("expired")) {
                // At the QR step a new code is asked for at once. On the phone steps the token is
                // only cleared, which makes setStep() ask on return.
                pollTimer.stop();
                if (step == Qr)
                    create();
                else
                    token.clear();
            }
        }));
}

// The way forward for the button, for Enter in each field and for the sixth digit of the code.
// Enter arrives even while the button is disabled, hence the check at the top.
void LoginView::next()
{
    if (!nextButton->isEnabled())
        return;
    switch (step) {
    case Phone: {
        const QString d = digits();
        const QString dial = country->currentData().toString();
        // Checked here as well as in setStep(), because busy(false) enables the button whatever
        // the length of the number.
        if (d.size() == need()) {
            // Fixed at this point: the code, login and registration requests and the texts on the
            // card use this value, not what the field holds later.
            phone = dial + d;
            sendCode();
        } else {
            fail(QStringLiteral("В номере должно быть %1 цифр после %2").arg(need()).arg(dial));
        }
        break;
    }
    case Code: {
        const QString code = codeEdit->text();
        if (code.size() != kCodeLength) {
            fail(QStringLiteral("Код — 6 цифр"));
            break;
        }
        busy(true);
        const QJsonObject body{{QStringLiteral("phone"), phone}, {QStringLiteral("code"), code}};
        // userExists comes from the reply to sendCode(). A known number signs in with the code
        // directly; for a new one the code is only checked, and the account is made at the name
        // step.
        if (userExists) {
            Api::get()->send(QStringLiteral("POST"), QStringLiteral("/auth/phone/otp-login"), body,
                guarded(this, [this](const Reply &r) { finish(r); }));
        } else {
            Api::get()->send(QStringLiteral("POST"), QStringLiteral("/auth/phone/check-code"), body,
                guarded(this, [this](const Reply &r) {
                    if (r.ok()) {
                        busy(false);
                        setStep(Name);
                    } else {
                        codeRefused(r.error());
                    }
                }));
        }
        break;
    }
    case Name: {
        const QString name = nameEdit->text().trimmed();
        if (name.isEmpty()) {
            fail(QStringLiteral("Укажите имя"));
            break;
        }
        busy(true);
        // The code goes along a second time, so codeEdit has to keep its text through the name
        // step.
        Api::get()->send(QStringLiteral("POST"), QStringLiteral("/auth/phone/otp-register"),
            QJsonObject{{QStringLiteral("phone"), phone}, {QStringLiteral("code"), codeEdit->text()},
                {QStringLiteral("displayName"), name}},
            guarded(this, [this](const Reply &r) { finish(r); }));
        break;
    }
    case Qr:
        break;
    }
}

// Serves both the number step and the resend link, and sends to the stored phone. Success starts
// the countdown anew from 300 seconds.
void LoginView::sendCode()
{
    busy(true);
    error->hide();
    Api::get()->send(QStringLiteral("POST"), QStringLiteral("/auth/phone/start"),
        QJsonObject{{QStringLiteral("phone"), phone}}, guarded(this, [this](const Reply &r) {
            if (!r.ok()) {
                fail(r.error());
                return;
            }
            // Has to come before setStep(): a disabled field does not take the focus, so codeEdit
            // must be enabled before setStep() focuses it.
            busy(false);
            // A reply without the key counts as a new number and leads through the name step.
            userExists = dataOf(r).value(QLatin1String("userExists")).toBool(false);
            resendLeft = kResendSeconds;
            resendTimer.start();
            // On a resend the step is Code already, so setStep() sees no change and leaves the
            // field alone; the old code is emptied here.
            if (step == Code)
                codeEdit->clear();
            setStep(Code);
        }));
}

// Takes the reply of both login and registration. signIn() is tried only on a successful reply,
// and a success that lacks a token or the user id is handled like a refusal. At the code step the
// field is then emptied; at the name step the texts stay, so the user can send again.
void LoginView::finish(const Reply &reply)
{
    const QJsonObject d = dataOf(reply);
    const QString id = str(d.value(QLatin1String("user")).toObject(), "id");
    if (!reply.ok() || !signIn(str(d, "accessToken"), str(d, "refreshToken"), id)) {
        if (step == Code)
            codeRefused(unusable(reply));
        else
            fail(unusable(reply));
        return;
    }
    busy(false);
    resendTimer.stop();
    phoneEdit->clear();
    codeEdit->clear();
    nameEdit->clear();
    setStep(Qr);
    pollTimer.stop();
    const Session *s = Session::get();
    if (!s->access.isEmpty() && !s->refresh.isEmpty())
        emit signedIn();
}

// Returns false and changes nothing unless both tokens and the user id are present, so the caller
// can show an error and the run goes on. On success the QR state is reset before the session is
// saved.
bool LoginView::signIn(const QString &access, const QString &refresh, const QString &userId)
{
    if (access.isEmpty() || refresh.isEmpty() || userId.isEmpty())
        return false;
    // Signed in: the QR code on show is of no further use, and nothing of
    // this run may ask the service for another until begin() is called.
    ++generation;
    live = false;
    polling = false;
    pollTimer.stop();
    retryTimer.stop();
    token.clear();
    qr = tarv::QrCode{};
    status.clear();
    Session *s = Session::get();
    s->save(access, refresh, userId);
    s->forget(userId);
    update();
    return true;
}

// Locks the button and the input fields while a request runs. Each reply that keeps the user on
// the card has to end in busy(false), directly or through fail(), or the fields stay locked.
void LoginView::busy(bool b)
{
    for (QWidget *w : {static_cast<QWidget *>(nextButton), static_cast<QWidget *>(phoneEdit),
             static_cast<QWidget *>(codeEdit), static_cast<QWidget *>(nameEdit), static_cast<QWidget *>(country)})
        w->setEnabled(!b);
    if (b)
        return;
    // The step's field lost the focus while it was disabled; it takes the
    // keys again, so the user can correct the number, code or name at once.
    if (step == Phone)
        phoneEdit->setFocus();
    else if (step == Code)
        codeEdit->setFocus();
    else if (step == Name)
        nameEdit->setFocus();
}

void LoginView::fail(const QString &text)
{
    busy(false);
    error->setText(text);
    error->show();
    // Showing the error changes how much the card has to hold, so it is placed anew.
    placeCard();
}

void LoginView::codeRefused(const QString &text)
{
    // A code is sent once: the field is emptied for the next one, so neither
    // Enter nor a stray sixth digit sends the refused code again.
    fail(text);
    // This reports an empty text to the textChanged handler, which acts only on six characters, so
    // nothing is sent.
    codeEdit->clear();
    codeEdit->setFocus();
}

// Runs once a second while resendTimer is active and stops it when the count reaches 0.
void LoginView::tick()
{
    if (resendLeft > 0) {
        --resendLeft;
        if (resendLeft == 0)
            resendTimer.stop();
    }
    // Passing the current step refreshes the countdown text and, at 0, enables the resend link; at
    // the QR step it amounts to a repaint.
    setStep(step);
}
