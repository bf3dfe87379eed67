// The two dialogs that pick people, against the local test service: adding
// members to a group or channel, and creating a new group or channel. Who is
// offered, the local filter and the delayed search (with the service's log),
// ticks that survive filtering, and what each dialog sends.

#include <QtTest>

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>

#include <functional>

#include "ManageFixture.h"
#include "look/Theme.h"
#include "manage/NewChatDialog.h"
#include "manage/PeoplePicker.h"
#include "support/GuiFixture.h"
#include "support/ProgramStyle.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

using namespace manage_test;
using manage::PeoplePicker;

namespace {

const QString kTeam = QStringLiteral("g-team");
const QString kNews = QStringLiteral("c-news");
const QString kSearch = QStringLiteral("/api/users/search");

// The widgets of either dialog that the tests drive.
struct Picking {
    QWidget *dialog = nullptr;
    QLineEdit *search = nullptr;
    QListWidget *list = nullptr;
    QLabel *status = nullptr;
    PeoplePicker *picker = nullptr;

    QStringList ids() const
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out.append(list->item(i)->data(Qt::UserRole).toString());
        return out;
    }
    QListWidgetItem *item(const QString &id) const
    {
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole).toString() == id)
                return list->item(i);
        }
        return nullptr;
    }
    QStringList chosen() const
    {
        QStringList out(picker->chosen.begin(), picker->chosen.end());
        out.sort();
        return out;
    }
    void press(const QString &text) const { control<QPushButton>(dialog, text)->click(); }
};

Picking picking(QWidget *dialog)
{
    Picking p;
    p.dialog = dialog;
    for (QLineEdit *e : dialog->findChildren<QLineEdit *>()) {
        if (e->placeholderText().contains(QStringLiteral("@имя")))
            p.search = e;
    }
    p.list = dialog->findChild<QListWidget *>();
    p.picker = dialog->findChild<PeoplePicker *>();
    for (QLabel *l : dialog->findChildren<QLabel *>()) {
        if (l->objectName() == QLatin1String("status")
            || (qobject_cast<NewChatDialog *>(dialog) && l == static_cast<NewChatDialog *>(dialog)->status))
            p.status = l;
    }
    return p;
}

// Runs body inside the add-members dialog of the chat and closes it after,
// unless the body did. Returns when the dialog is gone.
void inAddMembers(const QString &chatId, const std::function<void(const Picking &)> &body)
{
    whenModal([&](QWidget *dialog) {
        QPointer<QWidget> alive = dialog;
        auto close = qScopeGuard([alive] {
            if (alive)
                QMetaObject::invokeMethod(alive, "reject", Qt::QueuedConnection);
        });
        body(picking(dialog));
    });
    ManageChatDialog::addMembers(nullptr, chatId);
}

// Runs body in the new group dialog, shown.
void inNewGroup(const std::function<void(const Picking &)> &body)
{
    NewChatDialog d(NewChatDialog::Group, nullptr);
    d.show();
    body(picking(&d));
}

// The column "dialog" with a row for each dialog.
void addDialogRows()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("add") << "add";
    QTest::newRow("new") << "new";
}

// Runs body in the dialog named by the data row: "add" (to g-team) or "new".
void inDialog(const QString &which, const std::function<void(const Picking &)> &body)
{
    if (which == QLatin1String("add"))
        inAddMembers(kTeam, body);
    else
        inNewGroup(body);
}

// Types text key by key as a keyboard would, letters outside Latin-1 too.
void type(QWidget *w, const QString &text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The decoded queries of the searches sent, in order.
QStringList searches(const TestService &service)
{
    QStringList out;
    for (const TestService::Request &r : service.requests("GET", kSearch))
        out.append(r.queryValue(QStringLiteral("q")));
    return out;
}

// Waits for the picker's search timer to run out once.
bool searchTimeout(const Picking &p)
{
    QSignalSpy fired(&p.picker->searchTimer, &QTimer::timeout);
    return fired.wait(2000);
}

// Python's own percent-encoding of text, every character outside the
// unreserved set escaped.
QByteArray pythonQuote(const QString &text)
{
    QProcess py;
    py.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sys, urllib.parse; sys.stdout.write(urllib.parse.quote(sys.argv[1], safe='-._~'))"),
            text});
    py.waitForFinished();
    return py.readAllStandardOutput();
}

// The first and the last chat of the store's list holding the user, as the
// name the user has there.
QPair<QString, QString> namesInStoreOrder(const QString &userId)
{
    QStringList names;
    for (const Chat &c : std::as_const(Store::get()->chats)) {
        if (c.members.contains(userId))
            names.append(c.members.value(userId).displayName);
    }
    return {names.value(0), names.value(names.size() - 1)};
}

} // namespace

class TestPeople : public QObject {
    Q_OBJECT

    TestService service;

private slots:
    void initTestCase() { QVERIFY(ServiceLogin::startSignedIn(service, kMe)); }

    void init()
    {
        QString problem;
        QVERIFY2(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/manage/people.json"), &problem),
            qPrintable(problem));
        service.clearFaults();
        Store::get()->loadChats();
        ServiceLogin::settle();
        QVERIFY(Store::get()->chat(kTeam));
        service.clearLog();
    }

    // ---- search, in both dialogs

    void typing_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<QStringList>>("perKey"); // the list after each key
        QTest::addColumn<QStringList>("sent");          // the searches sent
        QTest::addColumn<QStringList>("after");         // the list after the search

        const QStringList annette{"u-annette"}, none;
        QTest::newRow("add: анна, key by key") << "add" << "анна"
            << QList<QStringList>{{"u-annette", "u-vera"}, annette, annette, none} << QStringList{"анна"}
            << QStringList{"u-far"};
        QTest::newRow("new: анна, key by key") << "new" << "анна"
            << QList<QStringList>{{"u-anna", "u-annette", "u-vera"}, {"u-anna", "u-annette"},
                   {"u-anna", "u-annette"}, {"u-anna"}}
            << QStringList{"анна"} << QStringList{"u-far", "u-anna"};
        QTest::newRow("add: @a sends nothing") << "add" << "@a"
            << QList<QStringList>{{"u-annette", "u-boris", "u-vera", "u-gleb"}, {"u-annette", "u-vera"}}
            << QStringList() << QStringList{"u-annette", "u-vera"};
        QTest::newRow("new: @a sends nothing") << "new" << "@a"
            << QList<QStringList>{{"u-anna", "u-annette", "u-boris", "u-vera", "u-gleb"},
                   {"u-anna", "u-annette", "u-vera"}}
            << QStringList() << QStringList{"u-anna", "u-annette", "u-vera"};
        // The service also finds a member, a bot and the user: none shows.
        QTest::newRow("add: @ann") << "add" << "@ann" << QList<QStringList>() << QStringList{"ann"}
                                   << QStringList{"u-far", "u-annette"};
        QTest::newRow("new: @ann") << "new" << "@ann" << QList<QStringList>() << QStringList{"ann"}
                                   << QStringList{"u-far", "u-anna", "u-annette"};
        QTest::newRow("add: the user's own name") << "add" << "алексей" << QList<QStringList>()
                                                  << QStringList{"алексей"} << QStringList();
        QTest::newRow("new: the user's own name") << "new" << "алексей" << QList<QStringList>()
                                                  << QStringList{"алексей"} << QStringList();
    }

    // The local filter follows every key at once; one search goes out, when
    // the 400 ms after the last key have run out, for the text without "@".
    void typing()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, typed);
        QFETCH(QList<QStringList>, perKey);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, after);
        inDialog(dialog, [&](const Picking &p) {
            QVERIFY(p.search && p.list && p.picker);
            QList<QStringList> seen;
            for (QChar c : typed) {
                type(p.search, QString(c));
                seen.append(p.ids());
            }
            if (!perKey.isEmpty())
                QCOMPARE(seen, perKey);
            QVERIFY(searches(service).isEmpty());
            QVERIFY(p.picker->searchTimer.isActive());
            QCOMPARE(p.picker->searchTimer.interval(), 400);
            QVERIFY(searchTimeout(p));
            QTRY_COMPARE(searches(service), sent);
            ServiceLogin::settle();
            QCOMPARE(searches(service), sent);
            QCOMPARE(p.ids(), after);
            for (const QString &hidden : {kMe, QStringLiteral("u-bot")})
                QVERIFY2(!p.picker->candidates.contains(hidden), qPrintable(hidden));
            if (dialog == QLatin1String("add"))
                QVERIFY(!p.picker->candidates.contains(QStringLiteral("u-anna")));
        });
    }

    void staleAndFailed_data() { addDialogRows(); }

    // A reply for a text the field no longer holds, and a failed search,
    // add no one.
    void staleAndFailed()
    {
        QFETCH(QString, dialog);
        const QString far = QStringLiteral("u-far");
        inDialog(dialog, [&](const Picking &p) {
            service.hold("GET", kSearch, 1);
            type(p.search, QStringLiteral("далёк"));
            QTRY_COMPARE(service.held(), 1);
            p.search->selectAll();
            type(p.search, QStringLiteral("д"));
            service.release();
            ServiceLogin::settle();
            QVERIFY(!p.picker->candidates.contains(far));

            service.fail("GET", kSearch, 500);
            type(p.search, QStringLiteral("алёк"));
            QTRY_COMPARE(searches(service).size(), 2);
            ServiceLogin::settle();
            QVERIFY(!p.picker->candidates.contains(far));
            QVERIFY(p.ids().isEmpty());
            QVERIFY(p.status->text().isEmpty());
        });
    }

    // The query goes out percent-encoded as UTF-8 exactly as Python's
    // quote(q, safe="-._~") writes it.
    void queryEncoding()
    {
        const QString typed = QStringLiteral("  @анна ~a.b-c_d+e&f=g/h?i#j%k ü😀 ");
        const QByteArray expected = pythonQuote(manage::pickQuery(typed));
        QVERIFY(expected.startsWith("%D0%B0%D0%BD"));
        inNewGroup([&](const Picking &p) {
            p.search->setText(typed);
            QTRY_COMPARE(service.requests("GET", kSearch).size(), 1);
        });
        QCOMPARE(service.requests("GET", kSearch).first().query, "q=" + expected);
    }

    void searchItems_data() { addDialogRows(); }

    // A search answered with a bare array; items without a usable string
    // id, the user and bots are skipped; a name falls back to the username.
    void searchItems()
    {
        QFETCH(QString, dialog);
        service.data().insert(QStringLiteral("usersSearchReply"), QJsonArray{
            QJsonObject{{"id", 42}, {"displayName", "Число"}},
            QJsonObject{{"id", ""}, {"displayName", "Пусто"}},
            QJsonObject{{"id", "u-me"}, {"displayName", "Я"}},
            QJsonObject{{"id", "u-bot2"}, {"displayName", "Робот"}, {"isBot", true}},
            QJsonObject{{"id", "u-x"}, {"displayName", 5}, {"username", "xname"}, {"avatarUrl", 7}},
            "not an object",
        });
        auto restore = qScopeGuard([this] { service.data().remove(QStringLiteral("usersSearchReply")); });
        inDialog(dialog, [&](const Picking &p) {
            const qsizetype before = p.picker->candidates.size();
            p.search->setText(QStringLiteral("xn"));
            QTRY_COMPARE(p.picker->candidates.size(), before + 1);
            const manage::Candidate x = p.picker->candidates.value(QStringLiteral("u-x"));
            QCOMPARE(x.name, QStringLiteral("xname"));
            QCOMPARE(x.avatarUrl, QString());
            QCOMPARE(p.ids(), QStringList{"u-x"});
            QCOMPARE(p.list->item(0)->text(), QStringLiteral("xname   @xname"));
        });
    }

    void twoSources_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("add: the later chat wins") << "add";
        QTest::newRow("new: the first chat wins") << "new";
    }

    // Vera is in two chats under two names; a search result replaces either.
    void twoSources()
    {
        QFETCH(QString, dialog);
        const auto [first, last] = namesInStoreOrder(QStringLiteral("u-vera"));
        QVERIFY(first != last);
        const QString expected = dialog == QLatin1String("add") ? last : first;
        inDialog(dialog, [&](const Picking &p) {
            QVERIFY(p.item(QStringLiteral("u-vera")));
            QCOMPARE(p.item(QStringLiteral("u-vera"))->text(), expected + QStringLiteral("   @vera"));
            QCOMPARE(p.ids().count(QStringLiteral("u-vera")), 1);
            type(p.search, QStringLiteral("vera"));
            QTRY_COMPARE(p.item(QStringLiteral("u-vera"))->text(), QStringLiteral("Вера Лис   @vera"));
        });
    }

    // A tick keeps its place until the next refill; a ticked person
    // filtered out of view stays chosen and counted.
    void ticks_data() { addDialogRows(); }

    void ticks()
    {
        QFETCH(QString, dialog);
        inDialog(dialog, [&](const Picking &p) {
            const QStringList order = p.ids();
            QCOMPARE(order.last(), QStringLiteral("u-gleb"));
            p.item(QStringLiteral("u-gleb"))->setCheckState(Qt::Checked);
            QCOMPARE(p.ids(), order);
            QCOMPARE(p.status->text(), QStringLiteral("Выбрано: 1"));

            type(p.search, QStringLiteral("бор"));
            QCOMPARE(p.ids(), QStringList{"u-boris"});
            p.item(QStringLiteral("u-boris"))->setCheckState(Qt::Checked);
            QCOMPARE(p.status->text(), QStringLiteral("Выбрано: 2"));
            QCOMPARE(p.chosen(), (QStringList{"u-boris", "u-gleb"}));

            p.search->clear();
            QCOMPARE(p.ids().mid(0, 2), (QStringList{"u-boris", "u-gleb"}));
            QCOMPARE(p.item(QStringLiteral("u-gleb"))->checkState(), Qt::Checked);
            p.item(QStringLiteral("u-gleb"))->setCheckState(Qt::Unchecked);
            p.item(QStringLiteral("u-boris"))->setCheckState(Qt::Unchecked);
            QCOMPARE(p.status->text(), QString());
        });
    }

    // ---- adding members

    void addTitleAndOffer_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("group") << kTeam << "Добавить участников"
                               << QStringList{"u-annette", "u-boris", "u-vera", "u-gleb"};
        QTest::newRow("channel") << kNews << "Добавить подписчиков"
                                 << QStringList{"u-anna", "u-annette", "u-boris", "u-gleb"};
    }

    void addTitleAndOffer()
    {
        QFETCH(QString, chat);
        QFETCH(QString, title);
        QFETCH(QStringList, offered);
        QString seenTitle;
        QStringList seen;
        inAddMembers(chat, [&](const Picking &p) {
            seenTitle = p.dialog->windowTitle();
            seen = p.ids();
        });
        QCOMPARE(seenTitle, title);
        QCOMPARE(seen, offered);
        // No dialog at all for a chat the store does not know: the call
        // returns at once (a dialog would hold it in its loop).
        const qsizetype windows = QApplication::topLevelWidgets().size();
        ManageChatDialog::addMembers(nullptr, QStringLiteral("g-unknown"));
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    }

    // Each ticked person is one request. One refusal keeps the dialog open
    // with its text; those added are unticked, so the next press sends only
    // the rest; "Добавить" waits for a batch's last reply.
    void addBatch()
    {
        // Boris joined on another device: the store does not know yet.
        QJsonObject team = service.chat(kTeam);
        QJsonArray members = team.value("members").toArray();
        members.append(service.user(QStringLiteral("u-boris")));
        team.insert("members", members);
        QJsonArray chats = service.data().value("chats").toArray();
        chats.replace(0, team);
        service.data().insert("chats", chats);

        bool closed = false;
        inAddMembers(kTeam, [&](const Picking &p) {
            p.press(QStringLiteral("Добавить"));
            QCOMPARE(p.status->text(), QStringLiteral("Никто не выбран"));
            for (const char *id : {"u-annette", "u-boris", "u-vera"})
                p.item(QString::fromLatin1(id))->setCheckState(Qt::Checked);
            auto *add = control<QPushButton>(p.dialog, QStringLiteral("Добавить"));
            service.hold("POST", QStringLiteral("/api/chats/g-team/members"), 1);
            add->click();
            QVERIFY(!add->isEnabled());
            add->click(); // disabled: sends nothing more
            QTRY_COMPARE(service.requests("POST", QStringLiteral("/api/chats/g-team/members")).size(), 3);
            service.release();
            QTRY_VERIFY(add->isEnabled());
            QCOMPARE(p.status->text(), QStringLiteral("Уже в чате"));
            QVERIFY(p.dialog->isVisible());
            QCOMPARE(p.chosen(), QStringList{"u-boris"});
            QCOMPARE(p.item(QStringLiteral("u-vera"))->checkState(), Qt::Unchecked);
            QTRY_COMPARE(service.requests("GET", QStringLiteral("/api/chats")).size(), 1);

            // Boris leaves again: the second press sends only him and closes.
            QJsonObject now = service.chat(kTeam);
            QJsonArray kept;
            for (const QJsonValue &m : now.value("members").toArray()) {
                if (m.toObject().value("id").toString() != QLatin1String("u-boris"))
                    kept.append(m);
            }
            now.insert("members", kept);
            QJsonArray all = service.data().value("chats").toArray();
            all.replace(0, now);
            service.data().insert("chats", all);
            service.clearLog();
            QPointer<QWidget> alive = p.dialog;
            add->click();
            QTRY_VERIFY(!alive || !alive->isVisible());
            closed = true;
        });
        QVERIFY(closed);
        QCOMPARE(bodies(service, "POST", QStringLiteral("/api/chats/g-team/members")),
            (QList<QJsonObject>{{{"userId", "u-boris"}}}));
        QTRY_COMPARE(service.requests("GET", QStringLiteral("/api/chats")).size(), 1);
        ServiceLogin::settle();
        QCOMPARE(Store::get()->chat(kTeam)->members.size(), 6);
    }

    // ---- creating

    void createRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("status");
        QTest::newRow("group without a name") << 0 << "   " << true << "Нужно название";
        QTest::newRow("group without members") << 0 << "Походы" << false << "Выберите хотя бы одного участника";
        QTest::newRow("channel without a name") << 1 << "" << false << "Нужно название";
    }

    void createRefused()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(bool, tick);
        QFETCH(QString, status);
        NewChatDialog d(NewChatDialog::Kind(kind), nullptr);
        d.show();
        d.nameEdit->setText(name);
        if (tick)
            d.list->item(0)->setCheckState(Qt::Checked);
        d.createButton->click();
        QCOMPARE(d.status->text(), status);
        QVERIFY(d.createButton->isEnabled());
        QVERIFY(d.isVisible());
        ServiceLogin::settle();
        QVERIFY(service.log().isEmpty());
    }

    // "Создаём…" with the button off while the request runs; a failure says
    // so and allows another try, which creates the group.
    void createGroup()
    {
        NewChatDialog d(NewChatDialog::Group, nullptr);
        d.show();
        type(d.nameEdit, QString(70, QLatin1Char('x')));
        QCOMPARE(d.nameEdit->text().size(), 64);
        d.nameEdit->setText(QStringLiteral("  Походы "));
        Picking p = picking(&d);
        p.item(QStringLiteral("u-vera"))->setCheckState(Qt::Checked);
        p.item(QStringLiteral("u-gleb"))->setCheckState(Qt::Checked);

        service.fail("POST", QStringLiteral("/api/chats/group"), 500, R"({"error":"Сервер устал"})", 1);
        d.createButton->click();
        QCOMPARE(d.status->text(), QStringLiteral("Создаём…"));
        QVERIFY(!d.createButton->isEnabled());
        QTRY_COMPARE(d.status->text(), QStringLiteral("Не получилось"));
        QVERIFY(d.createButton->isEnabled());
        QVERIFY(d.isVisible());

        d.createButton->click();
        QTRY_COMPARE(d.result(), int(QDialog::Accepted));
        const QList<QJsonObject> sent = bodies(service, "POST", QStringLiteral("/api/chats/group"));
        QCOMPARE(sent.size(), 2);
        QJsonObject body = sent.last();
        QStringList ids;
        for (const QJsonValue &v : body.take("memberIds").toArray())
            ids.append(v.toString());
        ids.sort();
        QCOMPARE(ids, (QStringList{"u-gleb", "u-vera"}));
        QCOMPARE(body, (QJsonObject{{"name", "Походы"}, {"description", ""}, {"isPublic", false}}));
        QVERIFY(!d.createdId.isEmpty());
        QCOMPARE(service.chat(d.createdId).value("name").toString(), QStringLiteral("Походы"));
    }

    void createChannel()
    {
        NewChatDialog d(NewChatDialog::Channel, nullptr);
        d.show();
        QVERIFY(!d.list && !d.searchEdit && !d.picker);
        d.nameEdit->setText(QStringLiteral("Заметки"));
        d.descriptionEdit->setPlainText(QStringLiteral("  \n "));
        d.createButton->click();
        QTRY_COMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(bodies(service, "POST", QStringLiteral("/api/chats/channel")),
            (QList<QJsonObject>{{{"name", "Заметки"}, {"description", ""}}}));
        QCOMPARE(service.chat(d.createdId).value("type").toString(), QStringLiteral("Channel"));
    }

    // Closed while the request runs: its answer touches nothing.
    void createAnswerAfterClose()
    {
        NewChatDialog d(NewChatDialog::Channel, nullptr);
        d.show();
        d.nameEdit->setText(QStringLiteral("Поздно"));
        service.hold("POST", QStringLiteral("/api/chats/channel"), 1);
        d.createButton->click();
        QTRY_COMPARE(service.held(), 1);
        d.reject();
        service.release();
        QTRY_COMPARE(service.requests("POST", QStringLiteral("/api/chats/channel")).size(), 1);
        ServiceLogin::settle();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(d.createdId.isEmpty());
        QCOMPARE(d.status->text(), QStringLiteral("Создаём…"));
    }

    // ---- pictures

    void pictures_data() { addThemeRows(); }

    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        auto back = qScopeGuard([] { Theme::get()->setMode(QStringLiteral("light")); });
        useProgramStyle();
        inAddMembers(kTeam, [&](const Picking &p) {
            type(p.search, QStringLiteral("ан"));
            QTRY_COMPARE(searches(service).size(), 1);
            ServiceLogin::settle();
            p.item(QStringLiteral("u-annette"))->setCheckState(Qt::Checked);
            QVERIFY(!shot(p.dialog, QStringLiteral("add-members-") + mode).isEmpty());
        });
        {
            NewChatDialog d(NewChatDialog::Group, nullptr);
            d.show();
            d.nameEdit->setText(QStringLiteral("Походы"));
            type(d.searchEdit, QStringLiteral("ан"));
            QTRY_COMPARE(searches(service).size(), 2);
            ServiceLogin::settle();
            QListWidgetItem *ticked = picking(&d).item(QStringLiteral("u-far"));
            ticked->setCheckState(Qt::Checked);
            QVERIFY(!shot(&d, QStringLiteral("new-group-") + mode).isEmpty());
            // Both tick boxes stand out from the list: the ticked one filled
            // with the accent, the empty one a ring that can be seen.
            QListWidget *list = ticked->listWidget();
            const QImage rows = list->viewport()->grab().toImage();
            const QColor ground = rows.pixelColor(rows.width() - 2, rows.height() - 2);
            const auto marked = [&](QListWidgetItem *item, const QColor &like, int within) {
                const QRect row = list->visualItemRect(item);
                int n = 0;
                for (int y = row.top(); y <= row.bottom(); ++y) {
                    for (int x = row.left(); x < row.left() + 32; ++x) {
                        const QColor c = rows.pixelColor(x, y);
                        const int off = std::abs(c.red() - like.red()) + std::abs(c.green() - like.green())
                            + std::abs(c.blue() - like.blue());
                        if (within > 0 ? off <= within : off >= -within)
                            ++n;
                    }
                }
                return n;
            };
            QVERIFY2(marked(ticked, Theme::get()->accent, 30) >= 40, qPrintable(mode));
            QListWidgetItem *empty = picking(&d).item(QStringLiteral("u-anna"));
            QVERIFY(empty && empty->checkState() == Qt::Unchecked);
            QVERIFY2(marked(empty, ground, -90) >= 20, qPrintable(mode));
        }
        NewChatDialog c(NewChatDialog::Channel, nullptr);
        c.show();
        c.nameEdit->setText(QStringLiteral("Заметки"));
        QVERIFY(!shot(&c, QStringLiteral("new-channel-") + mode).isEmpty());
        // "Отмена" wears the raised panel, "Создать" the accent.
        QPushButton *cancel = nullptr;
        for (QPushButton *b : c.findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("Отмена"))
                cancel = b;
        }
        QVERIFY(cancel);
        const QImage face = cancel->grab().toImage();
        QCOMPARE(face.pixelColor(face.width() / 2, 3), Theme::get()->panel);
        const QImage create = c.createButton->grab().toImage();
        QCOMPARE(create.pixelColor(create.width() / 2, 3), Theme::get()->accent);
    }
};

TARV_GUI_TEST_MAIN(TestPeople)
#include "test_people.moc"
