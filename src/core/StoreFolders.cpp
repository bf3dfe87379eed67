// Chat folders: loading the user's folders, and saving one at once locally
// with a reload from the service when the save fails.

#include "core/Store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace {

// Both methods work on the shared `folders` list, with a pair of converters between it and the
// JSON. A load replaces the list whole. A save changes it and signals first, then posts that one
// folder; success needs nothing more, while failure starts a load whose success overwrites the
// local edit.
const QString kFolders = QStringLiteral("/folders");

Folder folderOf(const QJsonObject &o)
{
    Folder f;
    f.id = str(o, "id");
    f.name = str(o, "name");
    f.emoji = str(o, "emoji");
    const QJsonArray chatIds = o.value(QLatin1String("chatIds")).toArray();
    // An entry that is not a string becomes an empty id: ["a", 5, "b"] gives "a", "", "b".
    for (const QJsonValue &v : chatIds)
        f.chatIds.append(v.isString() ? v.toString() : QString()); // keeps positions
    return f;
}

QJsonObject jsonOf(const Folder &f)
{
    return QJsonObject{
        {QStringLiteral("id"), f.id},
        {QStringLiteral("name"), f.name},
        {QStringLiteral("emoji"), f.emoji},
        {QStringLiteral("chatIds"), QJsonArray::fromStringList(f.chatIds)},
    };
}

} // namespace

void Store::loadFolders()
{
    Api::get()->authorized(QStringLiteral("GET"), kFolders, current([this](const Reply &r) {
        if (!r.ok())
            return; // the folders on hand stay; no notice
        QList<Folder> loaded;
        for (QJsonValue const &v : r.data().toArray())
            loaded.append(folderOf(v.toObject()));
        folders = std::move(loaded);
        emit foldersChanged();
    }));
}

void Store::saveFolder(Folder folder)
{
    // The id is made before the search and the post, so the local entry and the request carry the
    // same one.
    if (folder.id.isEmpty())
        folder.id = QUuid::createUuid().toString(QUuid::WithoutBraces);

    bool replaced = false;
    // A known id is overwritten in place, keeping its position; an unknown one goes to the end.
    for (Folder &f : folders) {
        if (f.id == folder.id) {
            f = folder;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        folders.append(folder);
    emit foldersChanged();

    Api::get()->authorized(QStringLiteral("POST"), kFolders, jsonOf(folder), current([this](const Reply &r) {
        if (r.ok())
            return;
        emit problem(r.error());
        loadFolders();
    }));
}
