#include <QtTest>
#include "text/attach.h"

class TestText : public QObject {
    Q_OBJECT
private slots:
    void placeholder() { QVERIFY(tarv::attachments("").empty()); }
};

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
