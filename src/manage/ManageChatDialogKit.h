#pragma once
// Pieces shared by the management dialog's pages and the dialogs opened from
// them (the rights editor, the add-members dialog): the style sheet, the
// small labels, the round avatar pixmap, and the two tables of right bits.
// Internal to src/manage.

#include <QPixmap>
#include <QString>

#include <cstdint>

class QFrame;
class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
struct Chat;
struct Person;

namespace manage {

// One right: its bit and its label (UTF-8).
struct Flag {
    std::int32_t bit;
    const char *label;
};

// What every ordinary member of a group may do (a chat's memberPermissions).
inline constexpr Flag kMemberFlags[] = {
    {1, "Писать сообщения"},
    {2, "Отправлять снимки, видео и кружки"},
    {4, "Отправлять файлы"},
    {8, "Отправлять голосовые"},
    {16, "Отправлять стикеры и подарки"},
    {32, "Создавать опросы"},
    {64, "Отправлять ссылки"},
    {128, "Добавлять участников"},
};

// What an administrator may do (myAdminPermissions, a person's
// adminPermissions). Bit 8 has no row.
inline constexpr Flag kAdminFlags[] = {
    {1, "Менять сведения: название, описание, снимок, ссылку"},
    {2, "Закреплять и удалять чужие сообщения"},
    {4, "Публиковать истории"},
    {16, "Приглашать людей и управлять ссылками"},
    {32, "Вести трансляции"},
    {64, "Назначать администраторов"},
    {128, "Удалять и блокировать участников"},
};

inline constexpr int kRightInfo = 1;
inline constexpr int kRightInvite = 16;
inline constexpr int kRightAdmins = 64;
inline constexpr int kRightBan = 128;

// The bits of a table OR-ed together.
template <std::size_t N>
constexpr int knownBits(const Flag (&flags)[N])
{
    int all = 0;
    for (const Flag &f : flags)
        all |= f.bit;
    return all;
}

// "/chats/<id>" followed by tail, the id as one encoded path segment.
QString chatPath(const QString &chatId, const QString &tail = QString());

// The store's chat of this id as a copy; a default chat when it is unknown.
Chat chatNow(const QString &chatId);

// The dialogs' style sheet in the theme's colours of the moment.
QString sheet();
// A wrapped explanation line ("muted").
QWidget *hint(const QString &text, QWidget *parent);
// A section caption in upper case ("heading").
QWidget *heading(const QString &text, QWidget *parent);
// A round avatar of size x size at device pixel ratio 2.
QPixmap round(const QString &url, const QString &name, const QString &key, int size);

// The bottom row of a small dialog, added to box: the wrapped status line
// (named "status", into *status), "Отмена", which rejects the dialog, and
// the primary button with this text, which is returned.
QPushButton *buttonRow(QDialog *dialog, QVBoxLayout *box, const QString &primary, QLabel **status);

// A list of rows added to a page's layout: a container whose vertical layout
// (no margins, spacing 6) is returned.
QVBoxLayout *rowList(QVBoxLayout *page);
// Empties a list of rows. The rows go by deferred deletion: a refill may run
// while a modal question opened from one of them is still up, and that row's
// handler is then still on the stack.
void clearRows(QVBoxLayout *list);
// A framed row for a person: the avatar, the name and a muted line under it.
// Buttons go into *buttons, at the row's right end.
QFrame *personRow(const Person &p, const QString &line, QWidget *parent, QHBoxLayout **buttons);

} // namespace manage
