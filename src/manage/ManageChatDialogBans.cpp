// The banned users page of the management dialog: the service's list of
// bans, each with its date, and lifting a ban. Banning itself is done from a
// member's menu in the info panel.

#include "manage/ManageChatDialog.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Api.h"
#include "manage/ManageChatDialogKit.h"
#include "model/Models.h"

using namespace manage;

// Shows the users banned from the chat and lifts bans. The page starts with an empty list, and
// fillBans asks the service for the bans and builds the rows when the reply arrives. Lifting a ban
// sends a request and, on success, runs fillBans again, so the list follows the service's answer
// and is not edited locally. A failed load is reported inside the list, a failed unban in the
// status line.
QWidget *ManageChatDialog::bansPage()
{
    QVBoxLayout *box = nullptr;
    QWidget *shell = page(QStringLiteral("Чёрный список"), &box);
    QWidget *body = box->parentWidget();
    box->addWidget(hint(QStringLiteral("Заблокированные не могут вернуться ни по ссылке, ни по приглашению. "
                                       "Заблокировать — в меню участника в сведениях."),
        body));
    banList = rowList(box);
    box->addStretch(1);
    fillBans();
    return shell;
}

void ManageChatDialog::fillBans()
{
    Api::get()->authorized(QStringLiteral("GET"), chatPath(chatId, QStringLiteral("/bans")),
        guarded(this, [this](const Reply &r) {
            if (!banList)
                return;
            // Cleared only once the reply is here: the old rows stay visible during a reload, and
            // two overlapping loads replace each other's rows instead of adding up.
            clearRows(banList);
            QWidget *holder = banList->parentWidget();
            // A failed reply becomes an empty array, so the branch below handles both cases and
            // picks the error or the "nobody" text by r.ok().
            const QJsonArray bans = r.ok() ? r.data().toArray() : QJsonArray();
            if (bans.isEmpty()) {
                banList->addWidget(hint(r.ok() ? QStringLiteral("Никто не заблокирован.") : r.error(), holder));
                return;
            }
            for (const QJsonValue &v : bans) {
                const QJsonObject ban = v.toObject();
                const Person p = Person::parse(ban.value(QStringLiteral("user")).toObject());
                const QJsonValue at = ban.value(QStringLiteral("bannedAt"));
                // A missing or unreadable time leaves the date empty and the row is still shown.
                // The day is the local one: 22:30 UTC on 1 May appears as 2 May at UTC+3.
                const QDateTime when = at.isString() ? parseIso(at.toString()) : QDateTime();
                const QString date = when.isValid() ? when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")) : QString();
                QHBoxLayout *buttons = nullptr;
                QFrame *row = personRow(p, QStringLiteral("заблокирован(а) ") + date, holder, &buttons);
                auto *unban = new QPushButton(QStringLiteral("Разблокировать"), row);
                unban->setObjectName(QStringLiteral("small"));
                buttons->addWidget(unban);
                banList->addWidget(row);
                // Captures the id by value, since p ends with this pass of the loop.
                connect(unban, &QPushButton::clicked, this, [this, id = p.id] {
                    Api::get()->authorized(QStringLiteral("DELETE"),
                        chatPath(chatId, QStringLiteral("/bans/") + Api::seg(id)),
                        guarded(this, [this](const Reply &r) {
                            if (!r.ok()) {
                                status->setText(r.error());
                                return;
                            }
                            status->setText(QStringLiteral("Разблокирован(а)"));
                            fillBans();
                        }));
                });
            }
        }));
}
