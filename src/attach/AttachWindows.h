#pragma once
// The attachment sheets that send something other than a file: a contact
// card, a poll and a gift. Each opens a modal card over the window of parent; the
// conversation pane calls them from its attachment menu with the open chat.

#include <QString>

class ModalCard;
class QWidget;
class Switch;

namespace attach {

// "Отправить контакт": people of the user's own data, then of the service's
// search; a click sends the person's card to the chat and closes the sheet.
void pickContact(QWidget *parent, const QString &chatId);
// "Новый опрос": a question, 2 to 10 options and the poll's settings,
// created in the chat with one request.
void askPoll(QWidget *parent, const QString &chatId);

// "Подарок": the gift catalogue under the user's coin balance and a custom
// gift made from a picture, each given to recipientId in the chat after a
// question. Too few coins close the sheet and open the settings' coins page.
void giveGift(QWidget *parent, const QString &chatId, const QString &recipientId);

// A labelled on/off row (child of parent) for a sheet; the switch goes to *out.
QWidget *switchRow(QWidget *parent, const QString &text, bool checked, Switch **out);

// The contact card as sent: "👤 " + name, a line feed, and the person's
// profile link on the product's short-link host. Line breaks and other
// control characters in the name become spaces, so a name cannot add lines
// or a second link to the message.
QString contactCard(const QString &name, const QString &userId);
// The product's short-link host: the service origin's host without its first
// label ("api.example.ru" gives "example.ru").
QString shortLinkHost();

namespace detail {
// Opens an empty sheet over parent's window: the card with its title row and
// style, fixed to the size (the height at most 0.9 of the window's). The
// caller adds its widgets to the card's layout, then shows and raises it.
ModalCard *openCard(QWidget *parent, const QString &title, int width, int height);
} // namespace detail

} // namespace attach
