// The standard headers and the Qt classes of the gfx and ui layer, for the files that use Qt.
#pragma once

#include "pch_std.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QThread>
#include <QTimer>
#if __has_include(<QWidget>)
#include <QApplication>
#include <QWidget>
#endif
