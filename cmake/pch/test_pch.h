#pragma once
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
