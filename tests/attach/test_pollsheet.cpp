// The poll sheet and the sheet card over a plain window, against the test
// service's log of "/api/chats/polls".

#include "attach/AttachWindows.h"
#include "core/Api.h"
#include "look/Theme.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "Sheets.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QtTest>

namespace {

// The sheet is opened with this id and the expected bodies carry it as "chatId", so the body
// comparison also checks that the sheet passes on the chat it was given.
const QString kChat = QStringLiteral("g-team");

// What the test does on a sheet before "Создать": texts for the option
// fields in order (one field each, a blank text leaves a blank field between
// filled ones), and the labels of the switches it clicks, in order.
struct Filling {
    QString question;
    QStringList options;
    QStringList clicks;
    // Looked up with findText, so it has to equal an entry of the answer list exactly.
    QString correct; // the correct answer chosen by its text; empty: left as it is
    QString explanation;
};

} // namespace

// Lets a Filling travel through a test data column and QFETCH. It has to stand outside the unnamed
// namespace, since it specialises a Qt template.
Q_DECLARE_METATYPE(Filling)

class TestPollSheet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cardSize_data();
    void cardSize();
    void fieldsGrowOneAtATime();
    void sentBodies_data();
    void sentBodies();
    void quizSwitchesTheOthers();
    void chosenAnswerFollowsItsField();
    void validation_data();
    void validation();
    void oneRequestWhileHeld();
    void failureKeepsTheSheet();
    void screenshots_data();
    void screenshots();

private:
    ModalCard *open();
    void fill(ModalCard *sheet, const Filling &f);
    // Fetch the list again after typing, because typing can add a field that an earlier list does
    // not hold.
    QList<QLineEdit *> options(ModalCard *sheet) const;

    // One service serves the whole run, so init() empties its log and faults to let each test
    // count only its own requests.
    TestService service;
    QWidget *window = nullptr;
    // A child of window, deleted with it. The sheets are opened from this widget, which is how
    // cardSize() can tell whether they cover the window or just their caller.
    QWidget *inner = nullptr;
};

// Runs once. A failure here makes Qt Test skip the test functions, so none of them runs without
// the fixtures and the signed-in user.
void TestPollSheet::initTestCase()
{
    QVERIFY(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/contacts.json")));
    QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("u-me")));
}

// Runs before each test function and again for each data row, so every row starts with a fresh
// window.
void TestPollSheet::init()
{
    window = new QWidget;
    window->resize(1000, 800);
    inner = new QWidget(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    service.clearLog();
    service.clearFaults();
}

// Runs after failed tests too. The window goes first and takes an open sheet with it; then
// requests are released, so a test that stopped between hold() and release() does not leave one
// held for the next.
void TestPollSheet::cleanup()
{
    delete window;
    window = nullptr;
    service.release();
    ServiceLogin::settle();
}

ModalCard *TestPollSheet::open()
{
    attach::askPoll(inner, kChat);
    return openSheet(window);
}

// Looks the fields up by number from 1 to 10 and skips those that do not exist, so the size of the
// result is the number of fields the sheet has now.
QList<QLineEdit *> TestPollSheet::options(ModalCard *sheet) const
{
    QList<QLineEdit *> out;
    for (int i = 1; i <= 10; ++i) {
        if (QLineEdit *e = fieldFor(sheet, QStringLiteral("Вариант %1").arg(i)))
            out << e;
    }
    return out;
}

// Adds to what the sheet already holds, so it can be called twice on one sheet. A QVERIFY that
// fails in here ends only this helper; the calling test runs on unless it checks
// currentTestFailed().
void TestPollSheet::fill(ModalCard *sheet, const Filling &f)
{
    type(fieldFor(sheet, QStringLiteral("Задайте вопрос")), f.question);
    for (int i = 0; i < f.options.size(); ++i) {
        // Read anew for each option: the sheet starts with two fields, and the third exists only
        // once the second has text in it.
        const QList<QLineEdit *> fields = options(sheet);
        QVERIFY(i < fields.size());
        // A field left blank is typed into and emptied again, as a user
        // does to get the field below it.
        const QString text = f.options.at(i);
        if (text.trimmed().isEmpty()) {
            // The dash makes the next field appear, and clearing afterwards leaves that field in
            // place. The blank text is still typed below, so "   " ends up as real spaces and ""
            // as an empty field.
            type(fields.at(i), QStringLiteral("-"));
            fields.at(i)->clear();
        }
        type(fields.at(i), text);
    }
    for (const QString &label : f.clicks) {
        Switch *s = switchFor(sheet, label);
        QVERIFY2(s, qPrintable(label));
        // Order in clicks matters because of this check: "Викторина" hides "Можно изменить голос",
        // so the revote switch has to be clicked before the quiz one.
        QVERIFY2(s->isVisible() && s->isEnabled(), qPrintable(label));
        QTest::mouseClick(s, Qt::LeftButton);
    }
    // Done after the clicks, since the list is shown only while the quiz switch is on, and after
    // the options, whose texts are its entries.
    if (!f.correct.isEmpty()) {
        auto *list = sheet->findChild<QComboBox *>();
        const int at = list->findText(f.correct);
        QVERIFY2(at >= 0, qPrintable(f.correct));
        list->setCurrentIndex(at);
    }
    if (!f.explanation.isEmpty())
        type(fieldFor(sheet, QStringLiteral("Пояснение после ответа (необязательно)")), f.explanation);
}

void TestPollSheet::cardSize_data()
{
    QTest::addColumn<bool>("poll");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSize>("card");
    QTest::newRow("poll, room enough") << true << QSize(1000, 800) << QSize(460, 680);
    QTest::newRow("contact, room enough") << false << QSize(1000, 800) << QSize(420, 620);
    QTest::newRow("poll, 500 high") << true << QSize(1000, 500) << QSize(460, 450);
    QTest::newRow("contact, 500 high") << false << QSize(1000, 500) << QSize(420, 450);
    // The window is wider than the full 460 card, yet the card shrinks: 470 wide gives 446, and
    // 430 gives the contact card 406, both 24 less than the window.
    QTest::newRow("poll, narrow") << true << QSize(470, 800) << QSize(446, 680);
    QTest::newRow("contact, narrow") << false << QSize(430, 800) << QSize(406, 620);
}

void TestPollSheet::cardSize()
{
    QFETCH(bool, poll);
    QFETCH(QSize, window);
    QFETCH(QSize, card);
    // The local name hides the member, hence this->window. The size is set before opening, so the
    // rows test the size a sheet opens with, not how it follows a later resize.
    this->window->resize(window);
    if (poll)
        attach::askPoll(inner, kChat);
    else
        attach::pickContact(inner, kChat);
    ModalCard *sheet = openSheet(this->window);
    QVERIFY(sheet);
    QCOMPARE(sheet->geometry(), this->window->rect()); // over the whole window, not the inner widget
    QCOMPARE(sheet->card->size(), card);
    // Both rectangles can be compared directly because the sheet fills the window from its corner.
    // For 1000 by 800 and a 460 by 680 card both centres are (499, 399).
    QCOMPARE(sheet->card->geometry().center(), QRect(QPoint(), window).center());
    QVERIFY(sheet->isVisible());
    QVERIFY(labelFor(sheet, poll ? QStringLiteral("Новый опрос") : QStringLiteral("Отправить контакт")));
}

void TestPollSheet::fieldsGrowOneAtATime()
{
    ModalCard *sheet = open();
    QCOMPARE(options(sheet).size(), 2);
    QCOMPARE(QApplication::focusWidget(), fieldFor(sheet, QStringLiteral("Задайте вопрос")));
    type(options(sheet).at(0), QStringLiteral("Да"));
    QCOMPARE(options(sheet).size(), 2); // the first field is not the last
    type(options(sheet).at(1), QStringLiteral("   "));
    QCOMPARE(options(sheet).size(), 2); // blanks add nothing
    // Typing appends, so the field now reads "   Нет"; the first character that is not a space
    // brings the third field.
    type(options(sheet).at(1), QStringLiteral("Нет"));
    QCOMPARE(options(sheet).size(), 3);
    type(options(sheet).at(1), QStringLiteral("!"));
    QCOMPARE(options(sheet).size(), 3); // no longer the last
    // Each pass fills the last field and expects one more: i = 2 fills the third and makes four, i
    // = 8 fills the ninth and makes ten.
    for (int i = 2; i < 9; ++i) {
        type(options(sheet).at(i), QStringLiteral("В%1").arg(i));
        QCOMPARE(options(sheet).size(), i + 2);
    }
    QCOMPARE(options(sheet).size(), 10);
    type(options(sheet).at(9), QStringLiteral("Десятый"));
    QCOMPARE(options(sheet).size(), 10);
    // options() stops looking at ten, so an eleventh field would not show in its size and needs
    // its own lookup.
    QVERIFY(!fieldFor(sheet, QStringLiteral("Вариант 11")));
    QCOMPARE(options(sheet).at(9)->maxLength(), 100);
    QCOMPARE(fieldFor(sheet, QStringLiteral("Задайте вопрос"))->maxLength(), 255);
}

void TestPollSheet::sentBodies_data()
{
    QTest::addColumn<Filling>("filling");
    QTest::addColumn<QJsonObject>("body");
    // The body of a poll with untouched switches. Objects are compared whole, so a row built on
    // this also demands that "isQuiz", "allowRevote" and "hideResults" are absent unless it
    // inserts them.
    const auto base = [](const QString &q, const QJsonArray &options) {
        return QJsonObject{
            {"chatId", kChat}, {"question", q}, {"options", options}, {"isMultiple", false}, {"isAnonymous", true}};
    };
    // The spaces around the question must be gone from the body.
    QTest::newRow("plain") << Filling{QStringLiteral("  Куда идём?  "), {"Кино", "Театр"}, {}, {}, {}}
                           << base("Куда идём?", {"Кино", "Театр"});

    QJsonObject quiz = base("Столица?", {"A", "B"});
    quiz.insert("isQuiz", true);
    // The index counts the options that are sent, not the fields: B sits in the third field, but
    // with the empty one dropped it is number 1.
    quiz.insert("correctOption", 1);
    quiz.insert("explanation", "");
    QTest::newRow("A, empty, B; quiz, B correct")
        << Filling{"Столица?", {"A", "", "B"}, {"Викторина"}, "B", {}} << quiz;

    QJsonObject blanks = base("Q", {"x", "y"});
    QTest::newRow("spaces-only options") << Filling{"Q", {"x", "   ", "y"}, {}, {}, {}} << blanks;

    // Each switch is clicked once from its starting state: anonymous and revote start on and
    // become false, the other two start off and become true.
    QJsonObject settings = base("Q", {"x", "y"});
    settings.insert("isMultiple", true);
    settings.insert("isAnonymous", false);
    settings.insert("allowRevote", false);
    settings.insert("hideResults", true);
    QTest::newRow("every setting turned") << Filling{"Q", {"x", "y"},
        {"Анонимное голосование", "Несколько ответов", "Можно изменить голос", "Итоги после завершения"}, {}, {}}
                                          << settings;

    // A quiz turns "Несколько ответов" off and never sends "allowRevote",
    // even with the revote switch off underneath it.
    QJsonObject quizOver = base("Q", {"x", "y"});
    quizOver.insert("isQuiz", true);
    // The row picks no answer, so the first option is expected as the correct one.
    quizOver.insert("correctOption", 0);
    quizOver.insert("explanation", "Потому что");
    QTest::newRow("quiz over multiple and no revote")
        << Filling{"Q", {"x", "y"}, {"Несколько ответов", "Можно изменить голос", "Викторина"}, {}, "  Потому что "}
        << quizOver;
}

void TestPollSheet::sentBodies()
{
    QFETCH(Filling, filling);
    QFETCH(QJsonObject, body);
    // A QPointer turns null when the sheet is deleted, which is how the test sees it close; a
    // plain pointer would dangle.
    QPointer<ModalCard> sheet = open();
    fill(sheet, filling);
    // Without this a failed fill would still press "Создать" and might wait out the ten seconds,
    // burying the first failure.
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(buttonFor(sheet, QStringLiteral("Создать")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!sheet, 10000); // closed once the service accepted it
    const QList<TestService::Request> sent = service.requests("POST", QStringLiteral("/api/chats/polls"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().json(), body);
}

void TestPollSheet::quizSwitchesTheOthers()
{
    ModalCard *sheet = open();
    Switch *multiple = switchFor(sheet, QStringLiteral("Несколько ответов"));
    Switch *revote = switchFor(sheet, QStringLiteral("Можно изменить голос"));
    Switch *quiz = switchFor(sheet, QStringLiteral("Викторина"));
    auto *correct = sheet->findChild<QComboBox *>();
    // The answer list exists from the start and is merely hidden, so findChild returns it before
    // the quiz is on.
    QVERIFY(!correct->isVisible());
    QTest::mouseClick(multiple, Qt::LeftButton);
    QVERIFY(multiple->isChecked());

    QTest::mouseClick(quiz, Qt::LeftButton);
    QVERIFY(!multiple->isChecked());
    QVERIFY(!multiple->isEnabled());
    QVERIFY(!revote->isVisible());
    QVERIFY(correct->isVisible());
    QVERIFY(fieldFor(sheet, QStringLiteral("Пояснение после ответа (необязательно)"))->isVisible());

    QTest::mouseClick(quiz, Qt::LeftButton);
    QVERIFY(multiple->isEnabled());
    QVERIFY(!multiple->isChecked()); // not restored
    QVERIFY(revote->isVisible());
    QVERIFY(revote->isChecked()); // kept its state while hidden
    QVERIFY(!correct->isVisible());
}

void TestPollSheet::chosenAnswerFollowsItsField()
{
    ModalCard *sheet = open();
    fill(sheet, Filling{"Q", {"A", "   ", "B", "C"}, {"Викторина"}, "B", {}});
    auto *correct = sheet->findChild<QComboBox *>();
    QCOMPARE(correct->count(), 3); // the blank field is no answer
    QCOMPARE(correct->currentText(), QStringLiteral("B"));
    // The fields hold "A", spaces, "B", "C" and an empty last one, so B is at index 2 although it
    // is the second answer in the list.
    QLineEdit *b = options(sheet).at(2);
    // The text becomes "B2". The choice has to stay with the field while its text changes, not be
    // searched for again by the old text.
    type(b, QStringLiteral("2"));
    QCOMPARE(correct->currentText(), QStringLiteral("B2"));
    // An emptied field leaves the list, so A and C remain and the choice falls back to A.
    b->clear();
    QCOMPARE(correct->count(), 2);
    QCOMPARE(correct->currentText(), QStringLiteral("A"));
    type(b, QStringLiteral("B"));
    QCOMPARE(correct->currentText(), QStringLiteral("A")); // the choice moved on
}

void TestPollSheet::validation_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error");
    // Both the question and a second option are missing here, and the expected message shows that
    // the question is checked first.
    QTest::newRow("nothing") << QString() << QStringList{"A"} << QStringLiteral("Напишите вопрос");
    QTest::newRow("blank question") << QStringLiteral("   ") << QStringList{"A", "B"}
                                    << QStringLiteral("Напишите вопрос");
    QTest::newRow("one option") << QStringLiteral("Q") << QStringList{"A"}
                                << QStringLiteral("Нужно хотя бы два варианта");
    // Spaces do not count as an option, so this row gets the same message as a single option.
    QTest::newRow("two, one of spaces") << QStringLiteral("Q") << QStringList{"A", "  "}
                                        << QStringLiteral("Нужно хотя бы два варианта");
}

void TestPollSheet::validation()
{
    QFETCH(QString, question);
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    ModalCard *sheet = open();
    auto *line = sheet->findChild<QLabel *>(QStringLiteral("error"));
    QVERIFY(!line->isVisible());
    fill(sheet, Filling{question, options, {}, {}, {}});
    QTest::mouseClick(buttonFor(sheet, QStringLiteral("Создать")), Qt::LeftButton);
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), error);
    QVERIFY(sheet->isVisible());
    QVERIFY(buttonFor(sheet, QStringLiteral("Создать"))->isEnabled());
    // The log is read only after settling; straight after the click it could be empty just because
    // a request had not arrived yet.
    ServiceLogin::settle();
    QVERIFY(service.requests("POST", QStringLiteral("/api/chats/polls")).isEmpty());
}

void TestPollSheet::oneRequestWhileHeld()
{
    // Held before the click, so the answer cannot come in and close the sheet while the button is
    // being checked.
    service.hold("POST", QStringLiteral("/api/chats/polls"));
    QPointer<ModalCard> sheet = open();
    fill(sheet, Filling{"Q", {"A", "B"}, {}, {}, {}});
    QPushButton *create = buttonFor(sheet, QStringLiteral("Создать"));
    QTest::mouseClick(create, Qt::LeftButton);
    QVERIFY(!create->isEnabled());
    // Waits until the request has reached the service, so the two extra clicks fall while the
    // first request is still unanswered.
    QTRY_COMPARE(service.held(), 1);
    QTest::mouseClick(create, Qt::LeftButton);
    QTest::mouseClick(create, Qt::LeftButton);
    QVERIFY(sheet);
    // Everything else stays usable meanwhile.
    QVERIFY(fieldFor(sheet, QStringLiteral("Задайте вопрос"))->isEnabled());
    service.release();
    QTRY_VERIFY_WITH_TIMEOUT(!sheet, 10000);
    // Counted after the sheet has closed, so a request started by the extra clicks would have had
    // time to be logged.
    QCOMPARE(service.requests("POST", QStringLiteral("/api/chats/polls")).size(), 1);
}

void TestPollSheet::failureKeepsTheSheet()
{
    const QByteArray body = R"({"message":"Опросы в этом чате <b>отключены</b>"})";
    // The last argument limits the fault to one request: the first try gets the 403 and the second
    // is accepted.
    service.fail("POST", QStringLiteral("/api/chats/polls"), 403, body, 1);
    ModalCard *sheet = open();
    fill(sheet, Filling{"Q", {"A", "B"}, {}, {}, {}});
    QPushButton *create = buttonFor(sheet, QStringLiteral("Создать"));
    QTest::mouseClick(create, Qt::LeftButton);
    auto *line = sheet->findChild<QLabel *>(QStringLiteral("error"));
    QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), 10000);
    // The expected text comes from the same Reply::error() for the same status and body, so the
    // test does not fix its wording.
    Reply expected;
    expected.status = 403;
    expected.body = body;
    QCOMPARE(line->text(), expected.error());
    QCOMPARE(line->textFormat(), Qt::PlainText); // the service's words, not markup
    QVERIFY(create->isEnabled());
    QVERIFY(sheet->isVisible());

    // Tried again, the service takes it and the sheet closes.
    QPointer<ModalCard> alive = sheet;
    QTest::mouseClick(create, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 10000);
    // The log counts the refused request as well as the accepted one.
    QCOMPARE(service.requests("POST", QStringLiteral("/api/chats/polls")).size(), 2);
}

void TestPollSheet::screenshots_data() { addThemeRows(); }

void TestPollSheet::screenshots()
{
    QFETCH(QString, mode);
    // Set before the sheet is opened, so the sheet is built under the theme being pictured.
    Theme::get()->setMode(mode);
    window->resize(900, 760);
    ModalCard *sheet = open();
    // The question stays empty on purpose: the later click on "Создать" then shows the error line
    // instead of sending the poll and closing the sheet.
    fill(sheet, Filling{QString(), {"В кино", "В театр"}, {}, {}, {}});
    // value(2) gives null while there is no third field, so the condition can be retried without
    // reading past the end of the list.
    QTRY_VERIFY(options(sheet).value(2) && options(sheet).at(2)->isVisible()); // the new empty field is shown
    QVERIFY(!shot(window, QStringLiteral("poll-") + mode).isEmpty());
    // Only turns the quiz on: an empty question and no options leave the typed texts as they are.
    fill(sheet, Filling{QString(), {}, {"Викторина"}, {}, {}});
    QTest::mouseClick(buttonFor(sheet, QStringLiteral("Создать")), Qt::LeftButton);
    Switch *quiz = switchFor(sheet, QStringLiteral("Викторина"));
    // The switch moves on a timer, so a picture taken earlier could catch it halfway.
    QTRY_VERIFY(!quiz->timer.isActive()); // slid all the way
    QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("error"))->isVisible());
    QVERIFY(!shot(window, QStringLiteral("poll-quiz-") + mode).isEmpty());
}

// Supplies main() for the test class. The .moc include below is needed because a class with
// Q_OBJECT is defined in a .cpp file.
TARV_GUI_TEST_MAIN(TestPollSheet)
#include "test_pollsheet.moc"
