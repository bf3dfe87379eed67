// The pieces of the composer's attachments on their own: pending files and
// their previews, the strip's tiles, size texts, pointer and painting, and
// the attachment menu's size, placing, hover, choice and leave timer.

#include "chat/AttachMenu.h"
#include "chat/AttachStrip.h"
#include "chat/PendingFile.h"
#include "look/Theme.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QFile>
#include <QFontMetricsF>
#include <QFrame>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// The two colours make orientation testable: the yellow quarter covers x below w / 2 and y below h
// / 2, the rest stays dark cyan. In a 1200 x 600 picture that is the block from 0,0 up to 599,299.
QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixel(x, y, qRgb(255, 220, 0)); // the top-left quarter, so turns show
    return image;
}

// Builds an entry by hand instead of through PendingFile::make, so the path need not exist. A
// picture gets a ready 144 x 144 preview; a video gets none, yet still counts as media in the
// strip.
PendingFile media(const QString &name, bool video = false)
{
    PendingFile f;
    f.name = name;
    f.path = QStringLiteral("/nowhere/") + name;
    f.video = video;
    f.image = !video;
    if (!video)
        f.thumb = picture(144, 144);
    return f;
}

// Leaves the kind flags and the preview at PendingFile's defaults, which is what makes the strip
// treat the entry as a plain file.
PendingFile document(const QString &name, qint64 size)
{
    PendingFile f;
    f.name = name;
    f.path = QStringLiteral("/nowhere/") + name;
    f.size = size;
    return f;
}

// sendEvent runs the handler before it returns, so callers can check the hover state on their next
// line. The real pointer does not move, and no button is held.
void hover(QWidget *w, QPointF at)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// For a press, the button is passed twice: as the one that caused the event and as part of the
// buttons now held.
void press(QWidget *w, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The held-buttons argument is NoButton because a release event no longer counts the button that
// has just gone up.
void release(QWidget *w, QPointF at)
{
    QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a _data partner once per row of its
// table. The strip and the menu are driven with hand-made mouse events sent straight to the
// widget, then checked through their geometry, state fields and signals. The temporary directory
// belongs to the test object, so a file written for one row is still there for later ones and goes
// away with the object.
class TestAttachWidgets : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Returns an empty path when saving fails; the caller's size check then fails, since no
    // preview of the expected size can come from it.
    QString write(const QString &name, const QImage &image, const char *format)
    {
        const QString path = dir.filePath(name);
        return image.save(path, format) ? path : QString();
    }

private slots:
    // ------------------------------------------------------------ pending files

    void makeKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asFile");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("thumb");
        QTest::newRow("png") << "a.png" << false << true << false << true;
        QTest::newRow("upper-case JPG") << "b.JPG" << false << true << false << true;
        QTest::newRow("png as a file") << "a.png" << true << false << false << false;
        QTest::newRow("video") << "c.MOV" << false << false << true << false;
        QTest::newRow("document") << "d.pdf" << false << false << false << false;
        // This file and the broken png hold only filler bytes, so the name alone marks them as
        // images and the failed decoding leaves them without a preview.
        QTest::newRow("heic the reader cannot read") << "e.heic" << false << true << false << false;
        QTest::newRow("broken png") << "broken.png" << false << true << false << false;
    }

    // Creates the file a row names, then compares every field that make() fills in. Rows are told
    // apart by name and by asFile, so a.png can serve both as a picture and as a plain file.
    void makeKinds()
    {
        QFETCH(QString, name);
        QFETCH(bool, asFile);
        QFETCH(bool, image);
        QFETCH(bool, video);
        QFETCH(bool, thumb);
        const QString path = dir.filePath(name);
        // Two rows share a.png; the second reuses what the first wrote.
        if (!QFile::exists(path)) {
            // The QFile lives only in this block, so it is closed and its data flushed before
            // make() reads the path and the size is compared.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            if (name == QLatin1String("a.png") || name == QLatin1String("b.JPG"))
                QVERIFY(picture(400, 300).save(&out, name.endsWith("png") ? "PNG" : "JPEG"));
            else
                out.write(QByteArray(1500, 'x'));
        }
        const PendingFile f = PendingFile::make(path, asFile);
        QCOMPARE(f.path, path);
        QCOMPARE(f.name, name);
        QCOMPARE(f.size, QFileInfo(path).size());
        QCOMPARE(f.asFile, asFile);
        QCOMPARE(f.image, image);
        QCOMPARE(f.video, video);
        QCOMPARE(!f.thumb.isNull(), thumb);
        // A picture without a preview is a plain file in the strip.
        QCOMPARE(f.media(), video || thumb);
    }

    // The preview covers 144 px with its shorter side, keeps the aspect and
    // is turned as the file's orientation tag says.
    void thumbnailSizeAndTurn()
    {
        // The shorter side goes from 600 to 144, a factor of 0.24, so the longer one becomes 1200
        // * 0.24 = 288.
        const QString wide = write(QStringLiteral("wide.png"), picture(1200, 600), "PNG");
        QCOMPARE(PendingFile::make(wide, false).thumb.size(), QSize(288, 144));

        // A JPEG stored 600 x 1200 whose tag asks for a quarter turn: shown 1200 x 600.
        const QString turned = dir.filePath(QStringLiteral("turned.jpg"));
        QImageWriter writer(turned, "jpeg");
        // For JPEG the writer stores this as an orientation tag and leaves the pixels at 600 x
        // 1200, so the turn has to happen on reading.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(picture(600, 1200)));
        const QImage thumb = PendingFile::make(turned, false).thumb;
        // The size proves a quarter turn but not its direction: a turn the other way would also
        // give 288 x 144, with the yellow block at the bottom left. The pixel check below settles
        // that.
        QCOMPARE(thumb.size(), QSize(288, 144));
        // The stored top-left quarter ends up at the top right after the turn.
        const QRgb corner = thumb.pixel(thumb.width() - 10, 10);
        // The limits are loose around the painted 255, 220, 0 because JPEG compression and scaling
        // shift colours a little. Dark cyan has no red, so it cannot pass.
        QVERIFY2(qRed(corner) > 200 && qGreen(corner) > 180 && qBlue(corner) < 80, "not turned");
    }

    // ------------------------------------------------------------ strip

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 Б";
        QTest::newRow("1023") << qint64(1023) << "1023 Б";
        QTest::newRow("1 KiB") << qint64(1024) << "1 КБ";
        QTest::newRow("1.5 KiB rounds") << qint64(1536) << "2 КБ";
        // The unit is chosen from the byte count before rounding: 1048575 bytes are still below 1
        // MiB, and 1023.999 rounds up to 1024 in the smaller unit.
        QTest::newRow("just under 1 MiB") << qint64(1024 * 1024 - 1) << "1024 КБ";
        QTest::newRow("1.5 MiB") << qint64(1536 * 1024) << "1,5 МБ";
        QTest::newRow("1 GiB") << qint64(1) * 1024 * 1024 * 1024 << "1,0 ГБ";
        // The cast comes first so that the product is computed in 64 bits; 5 * 1024 * 1024 * 1024
        // does not fit in an int.
        QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 << "5,0 ГБ";
    }

    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(AttachStrip::sizeText(bytes), text);
    }

    void tiles_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("kinds"); // m media, f file, in order
        QTest::addColumn<QList<double>>("lefts");
        QTest::addColumn<QList<double>>("widths");
        // Tiles start at 12 and stand 8 px apart, so the media tiles lie at 12 and 12 + 72 + 8 =
        // 92, and the file at 92 + 80 = 172. The space left would allow more than 200, which is
        // the upper limit.
        QTest::newRow("500: two media, one file clamped to 200")
            << 500 << "mmf" << QList<double>{12, 92, 172} << QList<double>{72, 72, 200};
        QTest::newRow("400: two files share the rest")
            << 400 << "ff" << QList<double>{12, 200} << QList<double>{180, 180};
        // The minimum width wins over fitting in: the last tile starts at 172 + 110 + 8 = 290 and
        // ends at 400, past the strip's 300.
        QTest::newRow("300: a file never narrower than 110")
            << 300 << "mmff" << QList<double>{12, 92, 172, 290} << QList<double>{72, 72, 110, 110};
        QTest::newRow("media only") << 500 << "mmm" << QList<double>{12, 92, 172} << QList<double>{72, 72, 72};
    }

    // Builds a strip from the letters in kinds and checks each tile with its close box. Tiles
    // depend on the strip's width, so the resize has to come before they are read.
    void tiles()
    {
        QFETCH(int, width);
        QFETCH(QString, kinds);
        QFETCH(QList<double>, lefts);
        QFETCH(QList<double>, widths);
        AttachStrip strip(nullptr);
        QList<PendingFile> list;
        for (int i = 0; i < kinds.size(); ++i)
            list.append(kinds.at(i) == QLatin1Char('m') ? media(QString::number(i) + ".png")
                                                        : document(QString::number(i) + ".pdf", 10));
        strip.setItems(list);
        strip.resize(width, 90);
        for (int i = 0; i < kinds.size(); ++i) {
            QCOMPARE(strip.tile(i), QRectF(lefts.at(i), 10, widths.at(i), 72));
            // The 20 px box sits 4 px inside the tile's top right corner: 24 px back from the
            // right edge, and 10 + 4 = 14 from the top.
            QCOMPARE(strip.closeBox(i), QRectF(lefts.at(i) + widths.at(i) - 24, 14, 20, 20));
        }
        // An index one past the last tile gives an empty rectangle.
        QCOMPARE(strip.tile(int(kinds.size())), QRectF());
    }

    void showsAndHides()
    {
        QWidget host;
        auto *strip = new AttachStrip(&host);
        // Showing the host also shows children that were not explicitly hidden, so the next check
        // proves that an empty strip hides itself. The host must be visible too, or isVisible()
        // could not become true later.
        host.show();
        QVERIFY(strip->isHidden());
        QCOMPARE(strip->sizeHint(), QSize(200, 0));
        strip->setItems({document("a.pdf", 1)});
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->sizeHint(), QSize(200, 90));
        strip->setItems({});
        QVERIFY(strip->isHidden());
    }

    // Close boxes first, then picture and video tiles; a document tile, a
    // picture without a preview and other buttons ask for nothing.
    void pointer()
    {
        AttachStrip strip(nullptr);
        PendingFile heic = media(QStringLiteral("e.heic"));
        // Without its preview this picture is no longer media, so its tile must act like a
        // document's.
        heic.thumb = QImage();
        strip.setItems({media("a.png"), media("v.mp4", true), document("d.pdf", 2048), heic,
            document("<b>bold</b>.txt", 1)});
        strip.resize(700, 90);
        QSignalSpy removed(&strip, &AttachStrip::removeAsked);
        QSignalSpy opened(&strip, &AttachStrip::openAsked);

        // The box lies inside a video tile that would open when pressed, so an empty opened spy
        // shows that the box takes the press.
        press(&strip, strip.closeBox(1).center());
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(0).toInt(), 1);
        QVERIFY(opened.isEmpty());

        // The strip only asks for removal and keeps its list, so index 1 is still the video here.
        // Of these six presses only the first two open something; the last one, at 5,5, lies
        // outside the tiles, which start at 12,10.
        press(&strip, strip.tile(0).center());
        press(&strip, strip.tile(1).center());
        press(&strip, strip.tile(2).center());
        press(&strip, strip.tile(3).center());
        press(&strip, strip.tile(0).center(), Qt::RightButton);
        press(&strip, QPointF(5, 5));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(0).at(0).toInt(), 0);
        QCOMPARE(opened.at(1).at(0).toInt(), 1);
        QCOMPARE(removed.size(), 1);

        // Hover: the close box darkens without a tooltip, a tile body names its file.
        hover(&strip, strip.closeBox(2).center());
        QCOMPARE(strip.hoveredClose, 2);
        QVERIFY(strip.toolTip().isEmpty());
        QCOMPARE(strip.cursor().shape(), Qt::PointingHandCursor);
        hover(&strip, strip.tile(2).center());
        QCOMPARE(strip.hoveredClose, -1);
        QCOMPARE(strip.toolTip(), QStringLiteral("d.pdf"));
        QCOMPARE(strip.cursor().shape(), Qt::ArrowCursor);
        hover(&strip, strip.tile(1).center());
        QCOMPARE(strip.toolTip(), QStringLiteral("v.mp4"));
        QCOMPARE(strip.cursor().shape(), Qt::PointingHandCursor);
        // A name that looks like markup is shown as written.
        hover(&strip, strip.tile(4).center());
        // Qt shows a tooltip that looks like HTML as rich text, so the name has to arrive escaped.
        QVERIFY(strip.toolTip().contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt;.txt")));
        hover(&strip, strip.closeBox(0).center());
        QCOMPARE(strip.hoveredClose, 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&strip, &leave);
        QCOMPARE(strip.hoveredClose, -1);
    }

    // The close box is darker when hovered; tiles are drawn in their kinds'
    // colours. Saved for a person to look at, in both themes.
    void stripPicture_data() { addThemeRows(); }

    void stripPicture()
    {
        QFETCH(QString, mode);
        // The mode is set before the plate's style sheet reads the panel colour, so plate and
        // strip are drawn in the same theme.
        Theme::get()->setMode(mode);
        const Theme *t = Theme::get();
        QFrame plate;
        plate.setStyleSheet(QStringLiteral("QFrame { background: %1; }").arg(t->panel.name()));
        plate.setFixedWidth(500);
        auto *layout = new QVBoxLayout(&plate);
        // Zero margins give the strip the plate's full 500 px, which the tile positions sampled
        // below depend on.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *strip = new AttachStrip(&plate);
        layout->addWidget(strip);
        PendingFile photo = media(QStringLiteral("photo.png"));
        photo.thumb = picture(200, 144);
        strip->setItems({photo, media(QStringLiteral("a rather long video name.mp4"), true),
            document(QStringLiteral("отчёт за квартал (итог).pdf"), 1536 * 1024)});
        plate.resize(500, 90);
        plate.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plate));
        QCOMPARE(strip->width(), 500);

        // The calm picture has to be taken before the hover, as the two are compared. Widget
        // coordinates are used directly as image pixels, which holds at a device pixel ratio of 1.
        const QImage calm = strip->grab().toImage();
        const QPoint boxCentre = strip->closeBox(2).center().toPoint();
        hover(strip, strip->closeBox(2).center());
        const QImage hot = strip->grab().toImage();
        // Six pixels left of the centre is still inside the box, whose half width is 10.
        QVERIFY(qGray(hot.pixel(boxCentre + QPoint(-6, 0))) < qGray(calm.pixel(boxCentre + QPoint(-6, 0))));
        // The video tile's own fill, and the file tile's theme fill.
        const QRectF video = strip->tile(1);
        // With the video tile at 92 and its bottom at 82, this samples the pixel at 96,52.
        QCOMPARE(calm.pixelColor(int(video.left()) + 4, int(video.bottom()) - 30), QColor(0x1C, 0x22, 0x30));
        const QRectF file = strip->tile(2);
        QCOMPARE(calm.pixelColor(int(file.right()) - 6, int(file.bottom()) - 6), t->panelHover);
        QVERIFY(!shot(&plate, QStringLiteral("strip-") + mode).isEmpty());
    }

    // ------------------------------------------------------------ menu

    void menuSize()
    {
        QWidget host;
        AttachMenu menu(&host);
        menu.setItems({});
        // With no rows only the fixed parts remain: 6 px above and below, and the 84 px that are
        // added to the widest label.
        QCOMPARE(menu.size(), QSize(84, 12));
        const QList<AttachMenu::Item> rows{{"media", "Фото или видео", "photo"}, {"file", "Файл", "file"},
            {"contact", "Контакт", "person"}};
        menu.setItems(rows);
        const QFontMetricsF fm(Theme::get()->font(14, 400));
        QCOMPARE(menu.width(), int(fm.horizontalAdvance(QStringLiteral("Фото или видео"))) + 84);
        QCOMPARE(menu.height(), 3 * 40 + 12);
        // Rows are 40 px high below the 6 px margin, so row 2 starts at 6 + 2 * 40 = 86. It spans
        // the menu's width less 6 px on each side.
        QCOMPARE(menu.row(2), QRectF(6, 86, menu.width() - 12, 40));
    }

    // Follows one menu through its life: refused without rows, opened, kept open, closed by the
    // timer, reopened and closed by a choice. Each stage starts from the state the one before
    // left, so their order matters.
    void menuPopupHoverAndChoice()
    {
        QWidget host;
        host.resize(600, 500);
        auto *menu = new AttachMenu(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        // No rows: only the timer stops.
        menu->leaveTimer.start();
        menu->popupAbove(QRect(40, 400, 40, 40));
        QVERIFY(menu->isHidden());
        QVERIFY(!menu->leaveTimer.isActive());
        // Hidden: leaving the button starts nothing.
        menu->leaveSoon();
        QVERIFY(!menu->leaveTimer.isActive());

        menu->setItems({{"media", "Фото или видео", "photo"}, {"contact", "Контакт", "person"}});
        // A stale value is planted here to show that popupAbove() clears the hovered row.
        menu->hovered = 1;
        menu->popupAbove(QRect(40, 400, 40, 40));
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->hovered, -1);
        QCOMPARE(menu->geometry().left(), 40);
        // QRect::bottom() is the last row of pixels inside, so 1 is added to get the edge. That
        // edge is at 394, 6 px above the button's top at 400.
        QCOMPARE(menu->geometry().bottom() + 1, 400 - 6);

        // From the button into the menu in time: it stays.
        menu->leaveSoon();
        QVERIFY(menu->leaveTimer.isActive());
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), menu->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(menu, &enter);
        QVERIFY(!menu->leaveTimer.isActive());
        hover(menu, menu->row(1).center());
        QCOMPARE(menu->hovered, 1);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(menu, &leave);
        QCOMPARE(menu->hovered, -1);
        // The timer fires only while the event loop runs, so this polls instead of checking once.
        QTRY_VERIFY(menu->isHidden()); // 350 ms after the pointer left both

        QSignalSpy picked(menu, &AttachMenu::picked);
        menu->popupAbove(QRect(40, 400, 40, 40));
        // The 6 px margin is no row.
        release(menu, QPointF(3, 3));
        release(menu, QPointF(menu->width() / 2.0, menu->height() - 3.0));
        QVERIFY(menu->isVisible());
        QVERIFY(picked.isEmpty());
        bool hiddenFirst = false;
        // Records the menu's state at the moment of the signal, since a check after release()
        // could not tell whether hiding came before or after it.
        connect(menu, &AttachMenu::picked, this, [&] { hiddenFirst = menu->isHidden(); });
        release(menu, menu->row(1).center());
        QCOMPARE(picked.size(), 1);
        // The signal carries the item's id, its first field, and not the label or the row number.
        QCOMPARE(picked.at(0).at(0).toString(), QStringLiteral("contact"));
        QVERIFY(hiddenFirst);
    }
};

// The class has Q_OBJECT and is defined in a .cpp, so its moc output has to be included after the
// definition, as done below.
TARV_GUI_TEST_MAIN(TestAttachWidgets)
#include "test_attachwidgets.moc"
