// The shared precompiled header of the tests: the program's own, plus Qt Test
// and the widget headers most tests include.
#pragma once

#include "Common.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
