// The draft trace: an opt-in file of one line per draft change, for chasing
// draft races in the field. Only lengths and hashes of drafts go into it,
// never their text.

#include "core/Store.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>

void Store::traceDraft(const QString &line)
{
    // Read at every call, so a trace can be switched on while the client runs.
    const QByteArray name = qgetenv("TARV_TRACE_DRAFT");
    if (name.isEmpty())
        return;
    QFile file(QFile::decodeName(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return; // a trace that cannot be written is skipped silently
    QByteArray bytes = line.toUtf8();
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    file.write(bytes);
}
