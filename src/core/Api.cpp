#include "core/Api.h"

#include "BuildConfig.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QSysInfo>
#include <QUrl>

namespace {

// TARV_API_BASE is for tests only: honoured for a plain loopback http origin.
QString loopbackOverride()
{
    QString const raw = qEnvironmentVariable("TARV_API_BASE").trimmed();
    if (raw.isEmpty())
        return {};
    QUrl const url(raw, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !url.userInfo().isEmpty()
        || (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment())
        return {};
    QString const host = url.host();
    bool loop = host == QLatin1String("localhost");
    if (!loop) {
        QHostAddress const addr(host);
        loop = !addr.isNull() && addr.isLoopback();
    }
    if (!loop)
        return {};
    return url.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
}

} // namespace

Api::Api(QObject *parent)
    : QObject(parent)
    , m_net(new QNetworkAccessManager(this))
{
    m_net->setTransferTimeout(30000);
}

Api::~Api() = default;

Api *Api::get()
{
    static Api *instance = new Api(); // deliberately leaked: outlives QApplication
    return instance;
}

QString Api::base()
{
    static QString const value = [] {
        QString const over = loopbackOverride();
        if (!over.isEmpty())
            return over;
        QString origin = QStringLiteral(TARV_SERVICE_ORIGIN);
        while (origin.endsWith(QLatin1Char('/')))
            origin.chop(1);
        return origin;
    }();
    return value;
}

QString Api::seg(QString const &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString Api::userAgent()
{
    return QStringLiteral("Tarvelo/%1 (%2; %3)")
        .arg(QStringLiteral("1.0.12"), QSysInfo::prettyProductName(), QSysInfo::machineHostName());
}
