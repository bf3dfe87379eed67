// Standard dialogs and tooltips in the theme's colours: every kind the
// program opens (question, notice, text and item inputs, file and folder
// pickers, tooltip), opened from a parent whose style sheet says the
// opposite of the theme, is drawn readable and without the platform style's
// button icons; the file picker speaks Russian (its type column too), opens
// at home and then where the last file of its kind was taken. Pictures of
// each, in light and dark, go under <build>/shots/test_dialogs for looking at.
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

#include <functional>

#include "look/AppStyle.h"
#include "look/Dialogs.h"
#include "look/FilePicker.h"
#include "look/Question.h"
#include "look/Theme.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

namespace {

double luminance(QColor c)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of text as drawn: the commonest colour of the picture is its
// background, the pixel furthest from it the ink of its glyphs.
double drawnContrast(const QImage &picture)
{
    QHash<QRgb, int> counts;
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++counts[img.pixel(x, y)];
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor(it.key()), QColor(ground)));
    return best;
}

QImage pictureOf(QWidget *w)
{
    QImage img = w->grab().toImage();
    img.setDevicePixelRatio(1);
    return img;
}

// What a dark panel of the program says about its labels and buttons: light
// text, which a box in the light theme must not inherit (and in the dark
// theme the box must not keep the platform's light background under it).
const char *kDarkPanel = "QWidget#panel { background: #1E1F22; }"
                         "QLabel { color: #F2F3F5; font-size: 14px; }"
                         "QPushButton { border: none; color: #F2F3F5; background: #2B2D31; text-align: left; }"
                         "QLineEdit, QComboBox, QPlainTextEdit { color: #F2F3F5; background: transparent; }";

struct Look {
    QString title;
    QList<double> contrasts; // labels and buttons as drawn
    QStringList withIcons;   // button texts that carried an icon
    QStringList buttons;
    QStringList names; // of the widgets measured, for the failure message
};

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private:
    QString homeFile;

    // Opens the dialog with open(), looks at it while it is up, answers it
    // with Cancel through the shared answerer.
    Look lookAt(QWidget *parent, const std::function<void()> &open, const QString &shotName)
    {
        Look look;
        DialogAnswerer answers;
        answers.cancel();
        connect(&answers, &DialogAnswerer::answered, this, [&](int) {
            QWidget *d = QApplication::activeModalWidget();
            if (!d)
                return;
            look.title = d->windowTitle();
            shot(d, shotName);
            QList<QWidget *> texts;
            for (QLabel *l : d->findChildren<QLabel *>()) {
                if (l->isVisible() && !l->text().isEmpty())
                    texts << l;
            }
            for (QDialogButtonBox *box : d->findChildren<QDialogButtonBox *>()) {
                for (QAbstractButton *b : box->buttons()) {
                    if (!b->isVisible())
                        continue;
                    texts << b;
                    look.buttons << b->text();
                    if (!b->icon().isNull())
                        look.withIcons << b->text();
                }
            }
            // Measured in the picture of the whole dialog, where transparent
            // labels show what is under them.
            const QImage whole = pictureOf(d);
            for (QWidget *w : texts) {
                const QRect r(w->mapTo(d, QPoint(0, 0)), w->size());
                look.contrasts << drawnContrast(whole.copy(r));
                look.names << w->metaObject()->className() + QStringLiteral(" ") + w->property("text").toString();
            }
        });
        Q_UNUSED(parent);
        open();
        return look;
    }

private slots:
    void initTestCase()
    {
        QApplication::setStyle(new AppStyle);
        QVERIFY(dialogs::translateQt());
        homeFile = QDir::home().filePath(QStringLiteral("заметка.txt"));
        QFile f(homeFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    void readableWhateverTheParent_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("kind");
        for (const char *mode : {"light", "dark"}) {
            for (const char *kind :
                {"question", "notice", "warning", "delete", "text", "item", "multiline", "file", "folder"})
                QTest::addRow("%s %s", mode, kind) << QString::fromLatin1(mode) << QString::fromLatin1(kind);
        }
    }

    // Every kind of standard dialog, opened from a dark-styled panel: its
    // labels and buttons are readable (WCAG 4.5:1) in both themes and no
    // button shows a platform icon.
    void readableWhateverTheParent()
    {
        QFETCH(QString, mode);
        QFETCH(QString, kind);
        QVERIFY(Theme::get()->setMode(mode) || Theme::get()->dark == (mode == QLatin1String("dark")));
        QWidget window;
        window.resize(800, 600);
        auto *panel = new QWidget(&window);
        panel->setObjectName(QStringLiteral("panel"));
        panel->setStyleSheet(QString::fromLatin1(kDarkPanel));
        panel->setGeometry(0, 0, 400, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QMap<QString, std::function<void()>> openers{
            {QStringLiteral("question"),
                [&] {
            question::yesNo(
                panel, QStringLiteral("Заблокировать?"), QStringLiteral("Анна не сможет писать вам и звонить."));
             }},
            {QStringLiteral("notice"),
                [&] {
            QMessageBox::information(panel, QStringLiteral("Жалоба"), QStringLiteral("Жалоба отправлена. Спасибо!"));
             }},
            {QStringLiteral("warning"),
                [&] {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Удалить аккаунт?"),
                QStringLiteral("Все чаты и сообщения пропадут."), QMessageBox::Yes | QMessageBox::Cancel, panel);
            box.exec();
             }},
            {QStringLiteral("delete"),
                [&] {
            QMessageBox box(panel);
            box.setWindowTitle(QStringLiteral("Удалить сообщение?"));
            box.setText(QStringLiteral("Удалить это сообщение?"));
            box.addButton(QStringLiteral("Удалить"), QMessageBox::DestructiveRole);
            box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
            box.exec();
             }},
            {QStringLiteral("text"),
                [&] { QInputDialog::getText(panel, QStringLiteral("Новая папка"), QStringLiteral("Название:")); }},
            {QStringLiteral("item"),
                [&] {
            QInputDialog::getItem(panel, QStringLiteral("Назначить администратора"), QStringLiteral("Кого:"),
                {QStringLiteral("Анна  @anna"), QStringLiteral("Борис")}, 0, false);
             }},
            {QStringLiteral("multiline"),
                [&] {
            QInputDialog::getMultiLineText(
                panel, QStringLiteral("Обращение"), QStringLiteral("Опишите, что случилось:"));
             }},
            {QStringLiteral("file"),
                [&] { dialogs::openFile(panel, QStringLiteral("test"), QStringLiteral("Прикрепить")); }},
            {QStringLiteral("folder"),
                [&] { dialogs::openFolder(panel, QStringLiteral("test"), QStringLiteral("Куда сохранять файлы")); }},
            };
        const Look look = lookAt(panel, openers.value(kind), QStringLiteral("%1-%2").arg(kind, mode));
        QVERIFY2(!look.title.isEmpty(), "the dialog was not seen");
        QVERIFY(!look.buttons.isEmpty());
        QVERIFY2(look.withIcons.isEmpty(), qPrintable(look.withIcons.join(QLatin1Char('|'))));
        for (int i = 0; i < look.contrasts.size(); ++i)
            QVERIFY2(look.contrasts[i] >= 4.5,
                qPrintable(QStringLiteral("contrast %1 of %2").arg(look.contrasts[i]).arg(look.names[i])));
    }

    // Tooltips in both themes, over a dark-styled panel, read in the theme's
    // colours, not the platform's yellow or the panel's.
    void tooltipFollowsTheTheme_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void tooltipFollowsTheTheme()
    {
        QFETCH(QString, mode);
        Theme *t = Theme::get();
        t->setMode(mode);
        QWidget panel;
        panel.setObjectName(QStringLiteral("panel"));
        panel.setStyleSheet(QString::fromLatin1(kDarkPanel));
        panel.resize(300, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QToolTip::showText(panel.mapToGlobal(QPoint(20, 20)), QStringLiteral("Звонок недоступен"), &panel);
        QWidget *tip = nullptr;
        QTRY_VERIFY((tip = [] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->inherits("QTipLabel") && w->isVisible())
                    return w;
            }
            return static_cast<QWidget *>(nullptr);
        }()));
        const QImage img = pictureOf(tip);
        shot(img, QStringLiteral("tooltip-") + mode);
        // Its background is the theme's panel colour, not the platform's.
        const QColor inside = img.pixelColor(img.width() / 2, 2);
        QCOMPARE(inside.rgb(), t->panel.rgb());
        QVERIFY2(drawnContrast(img) >= 4.5, qPrintable(QString::number(drawnContrast(img))));
        QToolTip::hideText();
    }

    // The button of a deletion question is filled with the danger colour.
    void destructiveButtonInDanger()
    {
        Theme *t = Theme::get();
        t->setMode(QStringLiteral("dark"));
        QMessageBox box(
            QMessageBox::NoIcon, QStringLiteral("Удалить тему?"), QStringLiteral("Сообщения темы пропадут."));
        QPushButton *remove = box.addButton(QStringLiteral("Удалить"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QImage drawn = pictureOf(remove);
        const QColor fill = drawn.pixelColor(drawn.width() / 2, 3);
        QVERIFY2(std::abs(fill.hue() - t->danger.hue()) < 12 && fill.saturation() > 100, qPrintable(fill.name()));
    }

    // A theme switch while a box is open dresses it again at once.
    void openBoxFollowsThemeChange()
    {
        Theme *t = Theme::get();
        t->setMode(QStringLiteral("light"));
        QMessageBox box(QMessageBox::Question, QStringLiteral("Выйти?"), QStringLiteral("Выйти из аккаунта?"),
            QMessageBox::Yes | QMessageBox::No);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.styleSheet(), dialogs::styleSheet(t));
        t->setMode(QStringLiteral("dark"));
        QCOMPARE(box.styleSheet(), dialogs::styleSheet(t));
        QVERIFY(box.styleSheet().contains(QStringLiteral("rgba(%1,%2,%3,255)")
                                              .arg(t->background.red())
                                              .arg(t->background.green())
                                              .arg(t->background.blue())));
    }

    // The picker speaks Russian (Qt's catalogue), opens at home the first
    // time, then where the last file of the same kind was taken; other kinds
    // keep their own folder.
    void pickerRemembersFolderPerKind()
    {
        const QString pictures = QDir::home().filePath(QStringLiteral("Картинки"));
        QVERIFY(QDir().mkpath(pictures));
        const QString cat = pictures + QStringLiteral("/кот.png");
        QFile f(cat);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        QSettings().remove(QStringLiteral("lastFolder"));

        QWidget parent;
        DialogAnswerer answers;
        answers.type(cat);
        QStringList labels;
        QStringList columns;
        connect(&answers, &DialogAnswerer::answered, this, [&](int) {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            for (QLabel *l : d->findChildren<QLabel *>())
                labels << l->text();
            if (auto *tree = d->findChild<QTreeView *>(QStringLiteral("treeView"))) {
                for (int c = 0; c < tree->model()->columnCount(); ++c)
                    columns << tree->model()->headerData(c, Qt::Horizontal).toString();
            }
        });
        QCOMPARE(dialogs::openFile(&parent, QStringLiteral("gift"), QStringLiteral("Картинка для подарка")), cat);
        QCOMPARE(answers.seen().value(0).text, QDir::homePath());
        QVERIFY2(labels.contains(QStringLiteral("&Имя файла:")), qPrintable(labels.join('|')));
        QVERIFY2(columns.contains(QStringLiteral("Имя")), qPrintable(columns.join('|')));

        answers.cancel();
        dialogs::openFile(&parent, QStringLiteral("gift"), QStringLiteral("Картинка для подарка"));
        QCOMPARE(answers.seen().value(1).text, pictures);
        answers.cancel();
        dialogs::openFiles(&parent, QStringLiteral("attach"), QStringLiteral("Прикрепить"));
        QCOMPARE(answers.seen().value(2).text, QDir::homePath());
        QVERIFY(answers.errors().isEmpty());

        // A remembered folder that is gone falls back to home.
        QVERIFY(QFile::remove(cat));
        QVERIFY(QDir(pictures).removeRecursively());
        QCOMPARE(dialogs::startFolder(QStringLiteral("gift")), QDir::homePath());
    }

    // The type column in Russian, whatever the desktop's language: folders,
    // the kinds of file by their MIME type with the extension as the format,
    // and "Файл" for what is not known.
    void fileTypes_data()
    {
        QTest::addColumn<QString>("name"); // ending in "/": a folder
        QTest::addColumn<QString>("type");
        QTest::newRow("folder") << "Фото/" << "Папка";
        QTest::newRow("folder with a dot") << "v1.2/" << "Папка";
        QTest::newRow("png") << "кот.png" << "Изображение PNG";
        QTest::newRow("upper-case jpg") << "IMG_0001.JPG" << "Изображение JPG";
        QTest::newRow("svg") << "logo.svg" << "Изображение SVG";
        QTest::newRow("mp3") << "песня.mp3" << "Аудио MP3";
        QTest::newRow("mp4") << "clip.mp4" << "Видео MP4";
        QTest::newRow("pdf") << "report.pdf" << "Документ PDF";
        QTest::newRow("docx") << "letter.docx" << "Документ DOCX";
        QTest::newRow("xlsx, a zip inside") << "sums.xlsx" << "Таблица XLSX";
        QTest::newRow("csv") << "sums.csv" << "Таблица CSV";
        QTest::newRow("pptx") << "talk.pptx" << "Презентация PPTX";
        QTest::newRow("zip") << "pack.zip" << "Архив ZIP";
        QTest::newRow("tar.gz") << "src.tar.gz" << "Архив GZ";
        QTest::newRow("txt") << "notes.txt" << "Текст TXT";
        QTest::newRow("unknown extension") << "data.qqq" << "Файл QQQ";
        QTest::newRow("no extension") << "data" << "Файл";
        QTest::newRow("known by its whole name") << "README" << "Текст";
        QTest::newRow("long extension") << "a.verylongsuffix" << "Файл";
        QTest::newRow("odd extension") << "a.b c" << "Файл";
    }

    void fileTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(dialogs::fileType(QFileInfo(path)), type);
    }

    // What the open picker shows in its type column, in both themes.
    void pickerTypeColumn_data() { addThemeRows(); }

    void pickerTypeColumn()
    {
        QFETCH(QString, mode);
        QVERIFY(Theme::get()->setMode(mode) || Theme::get()->dark == (mode == QLatin1String("dark")));
        QTemporaryDir dir(QDir::home().filePath(QStringLiteral("types-XXXXXX")));
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Фото"))));
        for (const char *name : {"кот.png", "песня.mp3", "отчёт.pdf", "data"}) {
            QFile f(dir.filePath(QString::fromUtf8(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QSettings().setValue(QStringLiteral("lastFolder/types"), dir.path());
        const QMap<QString, QString> expected{{"Фото", "Папка"}, {"кот.png", "Изображение PNG"},
            {"песня.mp3", "Аудио MP3"}, {"отчёт.pdf", "Документ PDF"}, {"data", "Файл"}};

        // Looks once the picker lists every entry with its type, then closes it.
        QMap<QString, QString> seen;
        QWidget parent;
        QTimer look;
        QDeadlineTimer deadline(10000);
        connect(&look, &QTimer::timeout, this, [&] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            auto *tree = d ? d->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
            if (!tree)
                return;
            QMap<QString, QString> now;
            const QAbstractItemModel *model = tree->model();
            for (int row = 0; row < model->rowCount(tree->rootIndex()); ++row) {
                now.insert(model->index(row, 0, tree->rootIndex()).data().toString(),
                    model->index(row, 2, tree->rootIndex()).data().toString());
            }
            if (now != expected && !deadline.hasExpired())
                return;
            seen = now;
            look.stop();
            tree->viewport()->repaint();
            shot(d, QStringLiteral("types-") + mode);
            d->reject();
        });
        look.start(20);
        QCOMPARE(dialogs::openFile(&parent, QStringLiteral("types"), QStringLiteral("Прикрепить")), QString());
        QCOMPARE(seen, expected);
    }
};

TARV_GUI_TEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
