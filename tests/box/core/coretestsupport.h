#pragma once

#include "box/core/stringtable.h"
#include "tests/support/environment.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// The string table of the delivered build, as the settings tests expect it (independent of the
// edition this build compiles in).
inline app::StringTable deliveredStringTable()
{
    using namespace Qt::StringLiterals;
    return app::StringTable(QHash<int, QString> {
        {0, u"vlm"_s},       {1, u"Korvath"_s},     {2, u"krvxtr"_s}, {3, u"tr"_s},
        {4, u"logingame"_s}, {5, u"krvx"_s},        {6, u"262"_s},    {7, u"137"_s},
        {8, u"play"_s},      {9, u"609"_s},         {10, u"364"_s},   {11, u"http://site/"_s},
        {12, u"1.1.0"_s},    {13, u"2040143943"_s}, {14, u"867"_s},   {15, u"91"_s},
        {16, u"35"_s},       {17, u"35"_s},         {18, u"825"_s},   {19, u"91"_s},
        {20, u"35"_s},       {21, u"35"_s},         {22, u"vlm"_s},   {23, u"0"_s},
        {24, u"0"_s},        {25, u"1"_s},          {26, u"1"_s},     {27, u"0"_s},
    });
}
