// Sign-in by QR code and by phone, sign-out, and the controls that play the
// phone scanning a code. See RoutesAuth.h for the routes and the state.

#include "RoutesAuth.h"

#include "TestService.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

const QString kAuth = QStringLiteral("auth");

QJsonObject authState(const TestService &s) { return const_cast<TestService &>(s).data().value(kAuth).toObject(); }

void setAuthState(TestService &s, const QJsonObject &a) { s.data().insert(kAuth, a); }

QJsonObject qrEntry(const TestService &s, const QString &token)
{
    return authState(s).value(QStringLiteral("qr")).toObject().value(token).toObject();
}

void setQrEntry(TestService &s, const QString &token, const QJsonObject &entry)
{
    QJsonObject a = authState(s);
    QJsonObject qr = a.value(QStringLiteral("qr")).toObject();
    if (!qr.contains(token)) {
        QJsonArray order = a.value(QStringLiteral("qrOrder")).toArray();
        order.append(token);
        a.insert(QStringLiteral("qrOrder"), order);
    }
    qr.insert(token, entry);
    a.insert(QStringLiteral("qr"), qr);
    setAuthState(s, a);
}

QJsonObject userByPhone(TestService &s, const QString &phone)
{
    for (const QJsonValue &v : s.data().value(QStringLiteral("users")).toArray()) {
        // Accounts carry their number as "phoneNumber"; older fixtures as "phone".
        const QJsonObject u = v.toObject();
        if (u.value(QStringLiteral("phoneNumber")).toString() == phone
            || u.value(QStringLiteral("phone")).toString() == phone)
            return u;
    }
    return {};
}

QJsonObject signIn(TestService &s, const QJsonObject &user)
{
    const QString id = user.value(QStringLiteral("id")).toString();
    TestService::Tokens const t = s.issueTokens(id);
    return QJsonObject{
        {QStringLiteral("accessToken"), t.access},
        {QStringLiteral("refreshToken"), t.refresh},
        {QStringLiteral("user"), user},
    };
}

// A number as the service accepts it: "+" and 8 to 15 digits.
bool validPhone(const QString &phone)
{
    static const QRegularExpression re(QStringLiteral("^\\+[0-9]{8,15}$"));
    return re.match(phone).hasMatch();
}

// The code sent to the phone, checked without using it up: a wrong code may
// be typed again, and check-code is followed by otp-register with the same.
bool codeMatches(TestService &s, const QString &phone, const QString &code)
{
    const QJsonObject codes = authState(s).value(QStringLiteral("codes")).toObject();
    return codes.contains(phone) && codes.value(phone).toString() == code;
}

void dropCode(TestService &s, const QString &phone)
{
    QJsonObject a = authState(s);
    QJsonObject codes = a.value(QStringLiteral("codes")).toObject();
    codes.remove(phone);
    a.insert(QStringLiteral("codes"), codes);
    setAuthState(s, a);
}

Response wrongCode() { return Response::error(400, QStringLiteral("Неверный код")); }

} // namespace

bool confirmQr(TestService &service, const QString &token, const QString &userId)
{
    QJsonObject e = qrEntry(service, token);
    if (e.isEmpty())
        return false;
    e.insert(QStringLiteral("status"), QStringLiteral("confirmed"));
    e.insert(QStringLiteral("userId"), userId);
    setQrEntry(service, token, e);
    return true;
}

bool expireQr(TestService &service, const QString &token)
{
    QJsonObject e = qrEntry(service, token);
    if (e.isEmpty())
        return false;
    e.insert(QStringLiteral("status"), QStringLiteral("expired"));
    setQrEntry(service, token, e);
    return true;
}

QStringList qrTokens(const TestService &service)
{
    QStringList out;
    for (const QJsonValue &v : authState(service).value(QStringLiteral("qrOrder")).toArray())
        out.append(v.toString());
    return out;
}

void addAuthRoutes(TestService &service)
{
    using Auth = TestService::Auth;

    // ---- QR: the desktop shows a token, a signed-in phone confirms it
    service.route(
        "POST", QStringLiteral("/api/auth/qr/create"),
        [](const Call &c) {
        QString const token = QUuid::createUuid().toString(QUuid::Id128);
        setQrEntry(*c.service, token, QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")}});
        return Response::json(QJsonObject{{QStringLiteral("token"), token}});
        },
        Auth::None);
    service.route(
        "GET", QStringLiteral("/api/auth/qr/poll/{token}"),
        [](const Call &c) {
        QString const token = c.args.at(0);
        QJsonObject e = qrEntry(*c.service, token);
        if (e.isEmpty())
            return Response::error(404, QStringLiteral("Код не найден"));
        QString const status = e.value(QStringLiteral("status")).toString();
        if (status == QLatin1String("confirmed")) {
            QString const id = e.value(QStringLiteral("userId")).toString();
            QJsonObject user = c.service->user(id);
            if (user.isEmpty())
                user.insert(QStringLiteral("id"), id);
            e.insert(QStringLiteral("status"), QStringLiteral("used"));
            setQrEntry(*c.service, token, e);
            return Response::json(QJsonObject{{QStringLiteral("status"), QStringLiteral("confirmed")},
                {QStringLiteral("auth"), signIn(*c.service, user)}});
        }
        return Response::json(QJsonObject{
            {QStringLiteral("status"), status == QLatin1String("pending") ? status : QStringLiteral("expired")}});
        },
        Auth::None);
    service.route(
        "POST", QStringLiteral("/control/qr/confirm"),
        [](const Call &c) {
        QJsonObject const in = c.request.json();
        return confirmQr(*c.service, in.value(QStringLiteral("token")).toString(),
                   in.value(QStringLiteral("userId")).toString())
            ? Response::empty()
            : Response::error(404, QStringLiteral("unknown token"));
        },
        Auth::None);
    service.route(
        "POST", QStringLiteral("/control/qr/expire"),
        [](const Call &c) {
        return expireQr(*c.service, c.request.json().value(QStringLiteral("token")).toString())
            ? Response::empty()
            : Response::error(404, QStringLiteral("unknown token"));
        },
        Auth::None);

    // ---- phone and SMS code
    service.route(
        "POST", QStringLiteral("/api/auth/phone/start"),
        [](const Call &c) {
        QString const phone = c.request.json().value(QStringLiteral("phone")).toString();
        if (!validPhone(phone))
            return Response::error(400, QStringLiteral("Неверный номер телефона"));
        QJsonObject a = authState(*c.service);
        QString code = a.value(QStringLiteral("smsCode")).toString();
        if (code.isEmpty())
            code = QStringLiteral("123456");
        QJsonObject codes = a.value(QStringLiteral("codes")).toObject();
        codes.insert(phone, code);
        a.insert(QStringLiteral("codes"), codes);
        setAuthState(*c.service, a);
        return Response::json(QJsonObject{{QStringLiteral("userExists"), !userByPhone(*c.service, phone).isEmpty()}});
        },
        Auth::None);
    service.route(
        "POST", QStringLiteral("/api/auth/phone/check-code"),
        [](const Call &c) {
        QJsonObject const in = c.request.json();
        if (!codeMatches(
                *c.service, in.value(QStringLiteral("phone")).toString(), in.value(QStringLiteral("code")).toString()))
            return wrongCode();
        return Response::json(QJsonObject{});
        },
        Auth::None);
    service.route(
        "POST", QStringLiteral("/api/auth/phone/otp-login"),
        [](const Call &c) {
        QJsonObject const in = c.request.json();
        QString const phone = in.value(QStringLiteral("phone")).toString();
        if (!codeMatches(*c.service, phone, in.value(QStringLiteral("code")).toString()))
            return wrongCode();
        QJsonObject const user = userByPhone(*c.service, phone);
        if (user.isEmpty())
            return Response::error(404, QStringLiteral("Аккаунт не найден"));
        dropCode(*c.service, phone);
        return Response::json(signIn(*c.service, user));
        },
        Auth::None);
    service.route(
        "POST", QStringLiteral("/api/auth/phone/otp-register"),
        [](const Call &c) {
        QJsonObject const in = c.request.json();
        QString const phone = in.value(QStringLiteral("phone")).toString();
        QString const name = in.value(QStringLiteral("displayName")).toString().trimmed();
        if (!codeMatches(*c.service, phone, in.value(QStringLiteral("code")).toString()))
            return wrongCode();
        if (name.isEmpty())
            return Response::error(400, QStringLiteral("Укажите имя"));
        if (!userByPhone(*c.service, phone).isEmpty())
            return Response::error(409, QStringLiteral("Номер уже зарегистрирован"));
        QJsonObject const user{
            {QStringLiteral("id"), QStringLiteral("u-") + QUuid::createUuid().toString(QUuid::Id128).left(12)},
            {QStringLiteral("displayName"), name},
            {QStringLiteral("phone"), phone},
            {QStringLiteral("phoneNumber"), phone},
        };
        QJsonArray users = c.service->data().value(QStringLiteral("users")).toArray();
        users.append(user);
        c.service->data().insert(QStringLiteral("users"), users);
        dropCode(*c.service, phone);
        return Response::json(signIn(*c.service, user));
        },
        Auth::None);

    // ---- sign-out: the service forgets nothing the tests look at; the log
    // shows the request.
    service.route("POST", QStringLiteral("/api/auth/logout"), [](const Call &) { return Response::empty(); });
}
