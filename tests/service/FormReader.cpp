#include "FormReader.h"

#include <QRegularExpression>

namespace {

// One parameter of a Content-Disposition header.
QString param(const QByteArray &header, const char *name)
{
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"").arg(QLatin1String(name)));
    return re.match(QString::fromUtf8(header)).captured(1);
}

} // namespace

namespace form {

bool parts(const TestService::Request &request, QList<TestService::Upload> &out, QString *problem)
{
    const auto fail = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return false;
    };
    const QByteArray type = request.header("Content-Type");
    const QRegularExpression re(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const QString boundary = re.match(QString::fromLatin1(type)).captured(1);
    if (!type.startsWith("multipart/form-data") || boundary.isEmpty())
        return fail(QStringLiteral("multipart form expected"));
    const QByteArray delim = "--" + boundary.toLatin1();
    const QByteArray &body = request.body;
    qsizetype pos = body.indexOf(delim);
    while (pos >= 0) {
        qsizetype start = pos + delim.size();
        if (body.mid(start, 2) == "--")
            return true;
        start += 2; // CRLF after the boundary
        const qsizetype headEnd = body.indexOf("\r\n\r\n", start);
        const qsizetype next = body.indexOf("\r\n" + delim, start);
        if (headEnd < 0 || next < 0 || headEnd > next)
            return fail(QStringLiteral("broken form part"));
        TestService::Upload part;
        for (const QByteArray &line : body.mid(start, headEnd - start).split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = l.left(colon).trimmed();
            const QByteArray value = l.mid(colon + 1).trimmed();
            part.headers.append({name, value});
            if (name.compare("Content-Disposition", Qt::CaseInsensitive) == 0) {
                part.field = param(value, "name");
                part.fileName = param(value, "filename");
            } else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                part.contentType = value;
            }
        }
        part.bytes = body.mid(headEnd + 4, next - headEnd - 4);
        out.append(part);
        pos = next + 2;
    }
    return fail(QStringLiteral("no closing boundary"));
}

} // namespace form
