#pragma once
// The two themes as rows of a QTest `_data` function, for tests that look at
// a view in both.

#include <QString>
#include <QTest>

// Adds the column "mode" with the rows "light" and "dark"; the test applies
// its row with Theme::get()->setMode(mode).
inline void addThemeRows()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("light") << QStringLiteral("light");
    QTest::newRow("dark") << QStringLiteral("dark");
}
