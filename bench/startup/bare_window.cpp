// A bare QWidget window, Qt alone (none of the client's code: no theme, no
// embedded fonts), with one line of text in the default font: what any Qt
// window takes to its first paint on this machine. Prints the
// CLOCK_MONOTONIC time of that paint in nanoseconds as "first paint <ns>"
// and quits. Run by startup.py beside the client on the same display.

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class Bare : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setPen(palette().windowText().color());
        p.drawText(QRectF(20, 20, width() - 40, 40), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Тарвело: первая отрисовка"));
        if (m_painted)
            return;
        m_painted = true;
        std::printf("first paint %lld\n", monotonicNs());
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    // "--share-gl": with the shared OpenGL context the client's web engine
    // needs, made while the application starts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--share-gl") == 0)
            QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    QApplication app(argc, argv);
    Bare window;
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
