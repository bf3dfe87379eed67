#pragma once
// The world a GUI test runs in. Before the QApplication exists: a private
// HOME and XDG folders when the test was not started by tests/isolated, a
// pinned time zone, a unique user name (the single-instance socket is named
// after it), the offscreen platform unless another was chosen, Qt's own
// file dialogs instead of native ones (so that they can be answered), and
// Qt's test mode for the standard locations. After it exists: the
// program's names and settings format, and the theme with the embedded
// fonts.
//
// A test file includes <QtTest> and ends with TARV_GUI_TEST_MAIN(TestClass)
// instead of QTEST_MAIN.

#include <QApplication>
#include <QString>

class GuiFixture {
public:
    static void prepare();
    static void setUp();

    // The folder this run's HOME and XDG folders live in.
    static QString root();
};

#define TARV_GUI_TEST_MAIN(TestObject)                                                                                 \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        GuiFixture::prepare();                                                                                         \
        QApplication::setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        QApplication app(argc, argv);                                                                                  \
        GuiFixture::setUp();                                                                                           \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
