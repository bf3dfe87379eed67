// Arbitrary bytes as the service's JSON: the readers must never crash, hang
// or hit undefined behaviour, whatever the members hold.
#include "model/Models.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {

const QString kMe = QStringLiteral("me");

void exercise(const Message &m)
{
    (void)m.plainCopy();
    (void)m.textWithMarks();
}

void exercise(const Chat &c)
{
    exercise(c.lastMessage);
    (void)c.title(kMe);
    (void)c.shownAvatar();
    (void)c.previewLine(kMe);
    (void)c.can(16);
    for (const Person &p : c.members)
        (void)p.seenLine();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        (void)Person::parse(o).seenLine();
        exercise(Message::parse(o, kMe));
        exercise(Chat::parse(o, kMe));
    } else if (doc.isArray()) {
        (void)parsePins(doc.array());
    }

    // The same bytes as the content of a message, alone and as a chat's last one.
    const QString content = QString::fromUtf8(bytes);
    const QJsonObject message{{"id", "m1"}, {"senderId", "u2"}, {"content", content}};
    exercise(Message::parse(message, kMe));
    exercise(Chat::parse(QJsonObject{{"type", "Group"}, {"lastMessage", message}}, kMe));
    return 0;
}
