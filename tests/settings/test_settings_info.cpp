// The message to the team (what is sent, what is not, the box after the
// answer, a card closed meanwhile) and the pages that carry fixed texts:
// business, questions, about and policy, with their rows, links and
// pictures in light and dark.

#include <QtTest>

#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "look/Prefs.h"
#include "PageTest.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"

using settings::Row;

namespace {

const QString kFeedback = QStringLiteral("/api/feedback");
const QString kPrompt = QStringLiteral("Опишите, что случилось или чего не хватает:");
const QString kThanks = QStringLiteral("Отправлено. Спасибо — ответим в чате «Тарвело».");

// The system's readable name as os-release gives it.
QString prettyName()
{
    // The first file that opens and holds the key wins. A file that opens without a PRETTY_NAME
    // line does not end the search, and the loop goes on to the next path.
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.startsWith("PRETTY_NAME="))
                continue;
            // 12 is the length of "PRETTY_NAME=". The line PRETTY_NAME="Debian GNU/Linux 12
            // (bookworm)" leaves the quoted value here, and trimming first makes sure the closing
            // quote is the last character when both quotes are cut off below.
            QByteArray v = line.mid(12).trimmed();
            if (v.size() >= 2 && (v.startsWith('"') || v.startsWith('\'')))
                v = v.mid(1, v.size() - 2);
            return QString::fromUtf8(v);
        }
    }
    // An empty result means that no name was found, and deviceLine() then skips itself.
    return QString();
}

// Matches the whole label exactly and returns the first such button, or nullptr when the page has
// none.
QPushButton *buttonTitled(QWidget *page, const QString &text)
{
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Cancels the next text dialog after typing into it, as a person who
// changed their mind would.
class TypeThenCancel : public QObject {
public:
    QString typed;
    bool done = false;

    // Must be created before the dialog opens: the call that shows the dialog returns only after
    // it has been answered, so the typing has to come from a timer that fires inside the dialog's
    // own event loop.
    explicit TypeThenCancel(const QString &text)
        : typed(text)
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // With no modal widget, or one of another type, the cast gives null and the timer
            // simply tries again 10 ms later.
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // The text is set before rejecting, so the dialog holds something that could be sent
            // and only the cancel can be the reason that nothing is. The timer stops after the
            // first dialog, so a later one is left alone.
            dialog->setTextValue(typed);
            m_timer.stop();
            done = true;
            dialog->reject();
        });
        m_timer.start();
    }

private:
    // Held by value, so destroying the helper ends the polling even if no dialog ever appeared.
    QTimer m_timer;
};

} // namespace

// Each test starts on the fresh window made by init(), goes to its page with open() and then works
// on the card through holder. The service started in initTestCase() serves the whole run. Scripted
// service answers and dialog answers have to be in place before the click or feedback() call that
// needs them, because the dialog is answered while that call is still running.
class InfoPagesTest : public PageTest {
    Q_OBJECT

    QPointer<SettingsWindow> holder;

    // Opens page n and remembers the card it sits in. holder is a QPointer, so it turns null once
    // the card is deleted, which is how tests notice that the card has gone. It has to be set by
    // this call before a test uses it.
    QWidget *open(int n)
    {
        QWidget *page = openPage(n);
        holder = card;
        return page;
    }

    // Reads the service's log anew at each call, so it can be polled inside QTRY_COMPARE while a
    // request is still on its way.
    QList<QJsonObject> sent() const
    {
        QList<QJsonObject> out;
        for (const TestService::Request &r : service.requests("POST", kFeedback))
            out << r.json();
        return out;
    }

    // The page must contain a label with the object name "title"; the result of the search is used
    // directly.
    static QString titleOf(QWidget *page) { return page->findChild<QLabel *>(QStringLiteral("title"))->text(); }

    // Checks every sign of a clickable row: handler, hand cursor, hover and chevron. A failed
    // QVERIFY returns from this helper only, so the calling test runs on, already marked as
    // failed.
    static void checkPassive(Row *row)
    {
        QVERIFY(row);
        QVERIFY(!row->onClick);
        QCOMPARE(row->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!row->testAttribute(Qt::WA_Hover));
        QVERIFY(!row->chevron);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startService());
        // Tests read the page stack and visibility right after a click, without waiting for a
        // transition to end.
        prefs::setFlag("animations", false);
    }

    // QtTest runs this before each data row, not just once per test function, so rows do not share
    // a window.
    void init() { QVERIFY(freshWindow()); }

    void cleanup() { dropWindow(); }

    // What the dialog gives: blank text and a cancelled dialog send nothing
    // and show nothing; otherwise the text, trimmed at its ends only, goes
    // with the device line.
    void feedbackSent_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message"); // empty: nothing sent
        QTest::newRow("plain") << "Не работает звук" << false << "Не работает звук";
        // Only the ends are cut: the leading spaces and line break and the trailing spaces, break
        // and tab go, while the two line breaks between the lines stay.
        QTest::newRow("inner line breaks kept") << "  \n Первая строка\n\nвторая  \n\t" << false
                                                << "Первая строка\n\nвторая";
        QTest::newRow("spaces and line breaks only") << " \n\t \n  " << false << "";
        QTest::newRow("empty") << "" << false << "";
        // The text is not blank here, so an empty result can come only from the cancel.
        QTest::newRow("cancelled with text") << "Передумал" << true << "";
    }

    void feedbackSent()
    {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        open(13);
        DialogAnswerer answers;
        // The cancelled case is driven by TypeThenCancel alone and the answerer gets no script,
        // which is why it is expected to have seen no dialog at all.
        std::unique_ptr<TypeThenCancel> canceller;
        if (cancel)
            canceller = std::make_unique<TypeThenCancel>(typed);
        else
            answers.type(typed);
        // A second box follows only when something was sent, so the press on Ok is scripted for
        // those rows alone.
        if (!message.isEmpty())
            answers.press(QMessageBox::Ok);
        holder->feedback(QStringLiteral("Тема"));
        // From here on any box is one too many.
        answers.setCloseUnexpected(true);
        if (cancel)
            QVERIFY(canceller->done);
        // The checks that nothing was sent come after this, since a request that left late would
        // otherwise go unnoticed.
        ServiceLogin::settle();
        if (message.isEmpty()) {
            QVERIFY(sent().isEmpty());
            // For blank text the one dialog seen is the input dialog. A thank-you or error box
            // would make it two.
            QCOMPARE(answers.seen().size(), cancel ? 0 : 1);
            return;
        }
        // The second box appears only after the service has answered, so its arrival has to be
        // waited for.
        QTRY_COMPARE(answers.seen().size(), 2);
        QVERIFY(answers.errors().isEmpty());
        QCOMPARE(answers.seen().at(0).kind, DialogAnswerer::Kind::InputDialog);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Тема"));
        QCOMPARE(answers.seen().at(0).text, kPrompt);
        QCOMPARE(sent().size(), 1);
        // QJsonObject returns its keys sorted, so this list must be alphabetical whatever order
        // the sender used. Comparing the whole list also catches an extra field.
        QCOMPARE(sent().first().keys(), (QStringList{"deviceInfo", "message"}));
        QCOMPARE(sent().first().value("message").toString(), message);
        QCOMPARE(answers.seen().at(1).title, QStringLiteral("Обращение"));
        QCOMPARE(answers.seen().at(1).text, kThanks);
    }

    // The device line names the program, its version and the system as this
    // machine reports it.
    void deviceLine()
    {
        const QString pretty = prettyName();
        if (pretty.isEmpty())
            QSKIP("this system names itself nowhere");
        // The first word serves as the short name: "Debian GNU/Linux 12 (bookworm)" gives
        // "Debian". A name without spaces is used whole.
        const QString first = pretty.section(QLatin1Char(' '), 0, 0);
        // The two-argument arg() fills both places in one pass, so a percent sign inside the
        // system's name is not taken for a placeholder.
        QCOMPARE(SettingsWindow::deviceInfo(), QStringLiteral("Тарвело (%1) 1.0.12 · %2").arg(first, pretty));
        // On this one known system the line is spelled out in full, so the check does not depend
        // on prettyName() reading the file correctly.
        if (pretty == QLatin1String("Debian GNU/Linux 12 (bookworm)"))
            QCOMPARE(SettingsWindow::deviceInfo(),
                QStringLiteral("Тарвело (Debian) 1.0.12 · Debian GNU/Linux 12 (bookworm)"));
        // The second half makes sure that the line built above is also the one that travels with a
        // message.
        open(13);
        DialogAnswerer answers;
        answers.type(QStringLiteral("Привет")).press(QMessageBox::Ok);
        holder->feedback(QStringLiteral("Тема"));
        QTRY_COMPARE(sent().size(), 1);
        QCOMPARE(sent().first().value("deviceInfo").toString(), SettingsWindow::deviceInfo());
    }

    // A failed request is told in the same box with the reason.
    void feedbackFailed_data()
    {
        // Status 0 stands for no HTTP answer at all; feedbackFailed() turns it into a reset
        // connection instead of a failure with a code.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("server down") << 502 << QByteArray() << "Сервер не отвечает, попробуйте позже";
        // Text from the answer's body, under "title" here and under "error" in the next row, is
        // shown in place of a general message.
        QTest::newRow("server's title") << 400 << QByteArray(R"({"title": "Слишком длинно"})") << "Слишком длинно";
        // The tags must reach the reader as typed. A box that detects rich text would show a bold
        // word and hide them.
        QTest::newRow("markup shown as written") << 422 << QByteArray(R"({"error": "<b>нет</b>"})") << "<b>нет</b>";
        QTest::newRow("no connection") << 0 << QByteArray() << "Нет связи с сервером";
    }

    void feedbackFailed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        if (status == 0)
            service.reset("POST", kFeedback);
        else
            service.fail("POST", kFeedback, status, body);
        open(11);
        DialogAnswerer answers;
        answers.type(QStringLiteral("Текст")).press(QMessageBox::Ok);
        holder->feedback(QStringLiteral("Тема"));
        QTRY_COMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen().at(1).kind, DialogAnswerer::Kind::MessageBox);
        QCOMPARE(answers.seen().at(1).title, QStringLiteral("Обращение"));
        QCOMPARE(answers.seen().at(1).text, shown);
        // The box may already be deleted after the press on Ok, so null is accepted. If it still
        // exists, it must be set to plain text, because QMessageBox by default guesses the format
        // from the content.
        auto *box = window->findChild<QMessageBox *>();
        QVERIFY(!box || box->textFormat() == Qt::PlainText);
    }

    // The card closed before the answer: no box.
    void feedbackAfterCardClosed()
    {
        open(12);
        // The hold has to be set before the message is sent, so that the answer stays back until
        // the card is gone.
        service.hold("POST", kFeedback);
        DialogAnswerer answers;
        answers.setCloseUnexpected(true);
        answers.type(QStringLiteral("Текст"));
        holder->feedback(QStringLiteral("Вопрос"));
        // Closing the card before the request has reached the service would test a different case,
        // with no answer outstanding.
        QTRY_COMPARE(service.held(), 1);
        holder->close();
        // Waits for the card to be deleted, not just hidden, so the released answer arrives when
        // its sender no longer exists.
        QTRY_VERIFY(!holder);
        service.release();
        ServiceLogin::settle();
        QCOMPARE(sent().size(), 1);
        // The one dialog seen is the input dialog; a box about the late answer would be the
        // second.
        QCOMPARE(answers.seen().size(), 1);
    }

    // Each way to the dialog names its topic.
    void feedbackTopics_data()
    {
        // Each row fills either button or row and leaves the other empty, and that choice decides
        // what feedbackTopics() clicks.
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("topic");
        QTest::newRow("business") << 11 << "Написать нам" << "" << "Написать нам";
        // The topic differs from the button's label here, so the title cannot simply be copied
        // from the button.
        QTest::newRow("questions") << 12 << "Не нашли ответа? Напишите нам" << "" << "Вопрос";
        QTest::newRow("about") << 13 << "" << "Сообщить о проблеме" << "Сообщить о проблеме";
    }

    void feedbackTopics()
    {
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(QString, row);
        QFETCH(QString, topic);
        QWidget *shown = open(page);
        DialogAnswerer answers;
        // Title and prompt can be read from a cancelled dialog, so no message has to be sent to
        // check them.
        answers.cancel();
        if (!button.isEmpty()) {
            QPushButton *b = buttonTitled(shown, button);
            QVERIFY(b);
            b->click();
        } else {
            Row *r = rowTitled(shown, row);
            QVERIFY(r);
            QCOMPARE(r->subtitle, QStringLiteral("Пара слов о том, что случилось"));
            clickRow(r);
        }
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().title, topic);
        QCOMPARE(answers.seen().first().text, kPrompt);
        ServiceLogin::settle();
        QVERIFY(sent().isEmpty());
    }

    // Pages 11 to 14 by number, each with its title.
    void pagesByNumber_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::newRow("10") << 10 << "Монеты";
        QTest::newRow("11") << 11 << "Тарвело для Бизнеса";
        QTest::newRow("12") << 12 << "Вопросы о Тарвело";
        QTest::newRow("13") << 13 << "О нас";
        QTest::newRow("14") << 14 << "Политика конфиденциальности";
    }

    void pagesByNumber()
    {
        QFETCH(int, page);
        QFETCH(QString, title);
        // The list is static and may already hold pages asked for by earlier tests, so the test
        // looks at its growth by one and its last entry, not at its total size.
        const qsizetype asked = SettingsWindow::askedPages().size();
        QWidget *shown = open(page);
        // The opened page lies on top of the card's first page, which makes two.
        QCOMPARE(holder->stack->count(), 2);
        QCOMPARE(titleOf(shown), title);
        QCOMPARE(SettingsWindow::askedPages().size(), asked + 1);
        QCOMPARE(SettingsWindow::askedPages().last(), page);
        ServiceLogin::settle();
    }

    // The three information rows react to nothing; the hours row opens the
    // away page, which offers VIP to a user without it.
    void business()
    {
        // The user has to be seeded without VIP before the pages open, since the offer checked at
        // the end depends on it.
        service.seed(QJsonObject{{"users", QJsonArray{QJsonObject{{"id", me}, {"displayName", "Без VIP"}}}}});
        QWidget *page = open(11);
        ServiceLogin::settle();
        service.clearLog();
        QStringList titles;
        // Icon and title are joined into one string, so a single comparison covers the number of
        // rows, their order and which icon belongs to which title.
        for (Row *r : page->findChildren<Row *>())
            titles << r->icon + QLatin1Char('|') + r->title;
        QCOMPARE(titles, (QStringList{"channel|Канал с постами и комментариями", "group|Группа с правами и темами",
                             "settings|Бот для приёма обращений", "clock|Часы работы и автоответ"}));
        const QList<Row *> rows = page->findChildren<Row *>();
        for (int i = 0; i < 3; ++i) {
            checkPassive(rows.at(i));
            // The rows are really clicked as well; the unchanged stack and current page below show
            // that nothing opened.
            clickRow(rows.at(i));
        }
        QCOMPARE(holder->stack->count(), 2);
        QCOMPARE(holder->stack->currentWidget(), page);
        Row *hours = rows.at(3);
        QVERIFY(hours->chevron);
        QCOMPARE(hours->cursor().shape(), Qt::PointingHandCursor);
        clickRow(hours);
        QCOMPARE(holder->stack->count(), 3);
        QWidget *away = holder->stack->currentWidget();
        QCOMPARE(titleOf(away), QStringLiteral("Статус и часы работы"));
        // The offer may appear only after the page has been shown, so it is waited for, unlike the
        // title.
        QTRY_VERIFY(buttonTitled(away, QStringLiteral("Купить VIP")));
        QCOMPARE(buttonTitled(page, QStringLiteral("Написать нам"))->objectName(), QStringLiteral("primary"));
    }

    // Ten questions, all closed; each click opens or closes only its own
    // answer, and several may be open.
    void questions()
    {
        QWidget *page = open(12);
        const QList<Row *> rows = page->findChildren<Row *>();
        QCOMPARE(rows.size(), 10);
        QList<QLabel *> answers;
        // The answers have no name of their own. They are told apart from other grey labels by
        // their exact margins, so a change to the page's layout has to be repeated here.
        for (QLabel *l : page->findChildren<QLabel *>()) {
            if (l->objectName() == QLatin1String("muted") && l->contentsMargins() == QMargins(60, 0, 16, 12))
                answers << l;
        }
        QCOMPARE(answers.size(), 10);
        // Lists the indexes of the open answers in rising order. isHidden() reports only whether
        // the label itself was hidden, so the result does not depend on the window being on
        // screen. From here on open() means this lambda and no longer the method that opens a
        // page.
        const auto open = [&] {
            QList<int> out;
            for (int i = 0; i < answers.size(); ++i) {
                if (!answers.at(i)->isHidden())
                    out << i;
            }
            return out;
        };
        QCOMPARE(open(), QList<int>());
        for (Row *r : rows) {
            QCOMPARE(r->icon, QStringLiteral("info"));
            QVERIFY(r->chevron);
            QVERIFY(r->title.endsWith(QLatin1Char('?')));
        }
        QCOMPARE(answers.first()->text(),
            QStringLiteral("Щёлкните по своему снимку слева сверху → Аккаунт → поле «Никнейм» → «Сохранить»."));
        // Row i is taken to belong to answer i, which relies on both lists coming from the page in
        // the same order.
        const auto click = [&](int i) { clickRow(rows.at(i)); };
        click(3);
        QCOMPARE(open(), QList<int>{3});
        click(9);
        QCOMPARE(open(), (QList<int>{3, 9}));
        click(3);
        QCOMPARE(open(), QList<int>{9});
        // Starting from {9}, this click opens 0 and the next closes 9, which leaves {0}.
        click(0);
        click(9);
        QCOMPARE(open(), QList<int>{0});
        QVERIFY(answers.first()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    // The features only inform; a person row closes the card and then asks
    // for that person's chat.
    void aboutPeople_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("first") << 0;
        QTest::newRow("second") << 1;
    }

    void aboutPeople()
    {
        QFETCH(int, index);
        QWidget *page = open(13);
        const QList<Row *> rows = page->findChildren<Row *>();
        QCOMPARE(rows.size(), 10);
        // Rows 0 to 4 are the features and the people start at row 5, so index 1 picks row 6.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(rows.at(i)->icon, QStringLiteral("check"));
            checkPassive(rows.at(i));
        }
        Row *person = rows.at(5 + index);
        QCOMPARE(person->icon, QStringLiteral("person"));
        QVERIFY(person->chevron);
        // The name is whatever follows the last " · @". That separator is four characters long,
        // hence at + 4 below, and at > 0 demands some text in front of it.
        const qsizetype at = person->subtitle.lastIndexOf(QStringLiteral(" · @"));
        QVERIFY(at > 0);
        const QString username = person->subtitle.mid(at + 4);
        QVERIFY(!username.isEmpty());
        // Records whether the card was still visible at the moment of the signal. Looking
        // afterwards could not tell whether it closed before or after asking; the expected single
        // false means that it closed first.
        QList<bool> visibleWhenAsked;
        QSignalSpy asked(holder.data(), &SettingsWindow::openUser);
        connect(holder.data(), &SettingsWindow::openUser, this,
            [&] { visibleWhenAsked << (holder && holder->isVisible()); });
        clickRow(person);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toString(), username);
        QCOMPARE(visibleWhenAsked, QList<bool>{false});
        QTRY_VERIFY(!holder);
    }

    // The mailbox and the site open with the desktop's handler.
    void aboutLinks()
    {
        QWidget *page = open(13);
        // Has to exist before the clicks, so that the addresses land in its list.
        LinkCatcher links;
        Row *support = rowTitled(page, QStringLiteral("Поддержка"));
        Row *site = rowTitled(page, QStringLiteral("Сайт"));
        QVERIFY(support && site);
        QCOMPARE(support->icon, QStringLiteral("send"));
        QCOMPARE(support->subtitle, QStringLiteral("support@tarvelo.ru"));
        QCOMPARE(site->subtitle, QStringLiteral("tarvelo.ru"));
        clickRow(support);
        clickRow(site);
        QCOMPARE(links.urls.size(), 2);
        // The encoded form is compared because it shows exactly how the non-ASCII subject was
        // written into the address, as percent-encoded UTF-8.
        QCOMPARE(links.urls.at(0).toEncoded(),
            QByteArray("mailto:support@tarvelo.ru?subject=%D0%A2%D0%B0%D1%80%D0%B2%D0%B5%D0%BB%D0%BE"));
        QCOMPARE(links.urls.at(1).toEncoded(), QByteArray("https://tarvelo.ru"));
        // Unlike a person row, a link leaves the card open.
        QVERIFY(holder && holder->isVisible());
        QLabel *thanks = nullptr;
        for (QLabel *l : page->findChildren<QLabel *>()) {
            // The label is found by its first line including the line break. The checks below then
            // fix the ending and allow exactly one break, so it has two lines with the version
            // closing the second.
            if (l->text().startsWith(QStringLiteral("Спасибо, что вы с нами\n")))
                thanks = l;
        }
        QVERIFY(thanks);
        QVERIFY(thanks->text().endsWith(QStringLiteral(" · 1.0.12")));
        QCOMPARE(thanks->text().count(QLatin1Char('\n')), 1);
    }

    // The policy: headings and texts, every one selectable with the mouse,
    // the two notes in grey, and its page on the site.
    void policy()
    {
        QWidget *page = open(14);
        QStringList headings;
        int muted = 0;
        QList<QLabel *> texts;
        for (QLabel *l : page->findChildren<QLabel *>()) {
            // The page's own title is left out of the list, so the counts and positions below
            // refer to the policy's text alone.
            if (l->objectName() == QLatin1String("title"))
                continue;
            texts << l;
            QVERIFY(l->wordWrap());
            QVERIFY(l->textInteractionFlags() & Qt::TextSelectableByMouse);
            // A heading is recognised by its exact style string. If the page's style changes, this
            // string must follow, or the list of headings comes out empty.
            if (l->styleSheet() == QLatin1String("font-weight: 600; padding-top: 6px;"))
                headings << l->text();
            if (l->objectName() == QLatin1String("muted"))
                ++muted;
        }
        QCOMPARE(headings, (QStringList{"1. Сбор данных", "2. Использование данных", "3. Проверка содержимого",
                               "4. Передача третьим лицам", "5. Push-уведомления", "6. Удаление данных",
                               "7. Контакты"}));
        QCOMPARE(muted, 2);
        // The seven headings are among these, which leaves nine other labels.
        QCOMPARE(texts.size(), 16);
        QCOMPARE(texts.first()->text(), QStringLiteral("Последнее обновление: 29 сентября 2026"));
        QCOMPARE(texts.last()->text(), QStringLiteral("По вопросам конфиденциальности: support@tarvelo.ru"));
        for (QLabel *l : texts) {
            if (l->text().startsWith(QStringLiteral("Все переписки")))
                QCOMPARE(l->text().count(QStringLiteral("\n\n")), 2);
        }

        // A drag across a heading selects it.
        window->resize(1280, 900);
        // Index 0 is the line with the date of the last update; the heading used for the drag is
        // the third label.
        QLabel *heading = texts.at(2);
        // The new window size takes effect through the layout, so the test waits until the label
        // is shown and wide enough for a drag.
        QTRY_VERIFY(heading->isVisible() && heading->width() > 40);
        // The heading has 6 pixels of padding at its top, so a point measured from the bottom edge
        // falls on the line of text. The drag then runs from 2 pixels inside the left edge to 2
        // pixels inside the right one and must take in the whole heading.
        const int y = heading->height() - 8;
        QTest::mousePress(heading, Qt::LeftButton, {}, QPoint(2, y));
        QTest::mouseMove(heading, QPoint(heading->width() - 2, y));
        QTest::mouseRelease(heading, Qt::LeftButton, {}, QPoint(heading->width() - 2, y));
        QVERIFY(heading->hasSelectedText());
        QCOMPARE(heading->selectedText(), heading->text());

        LinkCatcher links;
        buttonTitled(page, QStringLiteral("Открыть на сайте"))->click();
        QCOMPARE(links.urls, (QList<QUrl>{QUrl(QStringLiteral("https://tarvelo.ru/privacy.html"))}));
    }

    // Every page in light and dark.
    void pictures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void pictures()
    {
        QFETCH(QString, mode);
        // The mode is set before any page is opened, so the pages are built in it.
        Theme::get()->setMode(mode);
        // Scrolls to the very end. The pages that use it are photographed at the top first and
        // then again after this.
        const auto bottom = [](QWidget *page) {
            auto *area = page->findChild<QScrollArea *>();
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        };
        open(11);
        QVERIFY(!savePicture(QStringLiteral("business"), mode).isEmpty());
        // Going back after each page means that the next one opens over the card's first page and
        // not on a growing stack.
        holder->pop();
        QWidget *faq = open(12);
        const QList<Row *> rows = faq->findChildren<Row *>();
        // Two answers are opened, so one picture shows both open and closed questions.
        clickRow(rows.at(1));
        clickRow(rows.at(3));
        QVERIFY(!savePicture(QStringLiteral("questions"), mode).isEmpty());
        holder->pop();
        QWidget *about = open(13);
        QVERIFY(!savePicture(QStringLiteral("about-top"), mode).isEmpty());
        bottom(about);
        QVERIFY(!savePicture(QStringLiteral("about-bottom"), mode).isEmpty());
        holder->pop();
        QWidget *policy = open(14);
        QVERIFY(!savePicture(QStringLiteral("policy-top"), mode).isEmpty());
        bottom(policy);
        QVERIFY(!savePicture(QStringLiteral("policy-bottom"), mode).isEmpty());
        ServiceLogin::settle();
    }
};

// The test class is declared in a .cpp file, so the .moc file has to be included below it. It
// carries the meta-object through which QtTest finds the private slots to run.
TARV_GUI_TEST_MAIN(InfoPagesTest)
#include "test_settings_info.moc"
