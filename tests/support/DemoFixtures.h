#pragma once
// The demo's data with its avatars drawn by the demo's picture tool, for
// benchmarks and tests that measure what a user of `make demo` sees. The
// includer defines TARV_SOURCE_DIR and TARV_BINARY_DIR and depends on the
// tarvelo-demo-pictures target.

#include "media/Images.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// The fixtures file written into dir; empty when the tool failed.
inline QString demoFixtures(const QTemporaryDir &dir)
{
    const QString drawn = dir.filePath(QStringLiteral("demo.json"));
    QProcess pictures;
    pictures.start(QStringLiteral(TARV_BINARY_DIR "/tests/service/tarvelo-demo-pictures"),
        {QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/demo.json"), drawn});
    if (!pictures.waitForFinished(60000) || pictures.exitCode() != 0)
        return {};
    return drawn;
}

// Asks for every picture of urls (empty ones left out) and waits up to 20 s
// until all are held: what is on screen, as a client open for a while has
// it. False when some did not arrive.
inline bool holdPictures(QStringList urls)
{
    urls.removeAll(QString());
    for (const QString &url : std::as_const(urls))
        Images::get()->image(url);
    return QTest::qWaitFor(
        [&] {
        return std::all_of(urls.cbegin(), urls.cend(), [](const QString &u) { return Images::get()->holds(u); });
        },
        20000);
}
