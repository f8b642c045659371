/*
 * Tests LauncherLanguage, which loads a UTF-16 text resource into numbered lines read with
 * text(index), and the string table behind app::loadString. Resource lines split at CR LF, and
 * only the first literal "\n" in a line becomes a break. A missing resource and any out-of-range
 * index both read as empty text. The checks of compiled-in content compare against the Turkish
 * edition and skip for other builds. StringTable::fromText parses "id<TAB>value" lines, and a
 * later id replaces an earlier one.
 */
#include "box/core/launcherlanguage.h"
#include "box/core/stringtable.h"

#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using launcher::LauncherLanguage;

namespace {

// Writes a little-endian byte-order mark, then the string's raw UTF-16 code units at two bytes
// each; returns an empty path if the file cannot be opened.
QString writeResource(const testing_support::Sandbox &sandbox, const QString &text)
{
    const QString path = sandbox.path(u"LANGUAGE"_s);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("\xff\xfe", 2);
    f.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return path;
}

TEST(LauncherLanguage, LinesSplitAtCrLfAndOnlyTheFirstBackslashNBreaks)
{
    testing_support::Sandbox sandbox;
    const QString path = writeResource(
        sandbox, u"1055\r\nTurkish\r\nbir\\niki\\nüç\r\nsatır\nLF kalır\r\n\r\n%s'tan %d\r\n"_s);
    LauncherLanguage language;
    language.load(u"tr"_s, path);
    EXPECT_EQ(language.code(), u"tr"_s);
    EXPECT_EQ(language.text(0), u"1055"_s) << "the byte-order mark is not part of line 0";
    EXPECT_EQ(language.text(1), u"Turkish"_s);
    EXPECT_EQ(language.text(2), u"bir\r\niki\\nüç"_s);
    EXPECT_EQ(language.text(3), u"satır\nLF kalır"_s);
    EXPECT_EQ(language.text(4), QString());
    EXPECT_EQ(language.text(5), u"%s'tan %d"_s);
    EXPECT_EQ(language.text(99), QString());
    EXPECT_EQ(language.text(-1), QString());
}

// Before any load the code is "en_us". Loading with an empty code and a missing file keeps that
// default and leaves zero lines.
TEST(LauncherLanguage, MissingResourceLeavesEveryTextEmptyAndTheCodeDefaults)
{
    LauncherLanguage language;
    EXPECT_EQ(language.code(), u"en_us"_s);
    language.load(QString(), u"/nonexistent/LANGUAGE"_s);
    EXPECT_EQ(language.code(), u"en_us"_s);
    EXPECT_EQ(language.lineCount(), 0);
    EXPECT_EQ(language.text(2), QString());
}

// The edition's own texts: the lines the box quotes must stand exactly as written.
TEST(LauncherLanguage, CompiledInEditionHasEveryLineAndTheQuotedTexts)
{
    LauncherLanguage language;
    language.load(u"xx"_s);
    ASSERT_GE(language.lineCount(), 103);
    for (int line = 0; line <= 102; ++line)
        EXPECT_FALSE(language.text(line).isEmpty()) << "line " << line;
    // KORVATH_EDITION is fixed at build time. Other editions skip only the exact-text comparison,
    // after the line checks above have already run.
    if (QStringLiteral(KORVATH_EDITION) != u"krvx-tr"_s)
        GTEST_SKIP() << "the quoted texts are those of the Turkish edition";
    const std::pair<int, QString> quoted[] = {
        {0, u"1055"_s},
        {1, u"Turkish"_s},
        {2, u"kurulumunu kaldırmak istediğinize emin misiniz?"_s},
        {4, u"Bildirim"_s},
        {5, u"Ana Hesap"_s},
        {6, u"Yan Hesap"_s},
        {8, u"Pelora"_s},
        {9, u"Çıkış"_s},
        {11, u"Ekranı Kapla"_s},
        {12, u"Aş. Geri Getir"_s},
        {15, u"Oyun devam ediyor, %s'tan çıkıldığında oyun sonlanır. Çıkmak istiyor musunuz?"_s},
        {17, u"Sistem meşgul. Lütfen daha sonra tekrar deneyin!"_s},
        {18, u"Yükleniyor"_s},
        {19, u"Görüntülediğiniz site pencereyi kapatmaya çalışıyor.Bu pencere kapatılsın mı?"_s},
        {20, u"Pelora"_s},
        {22, u"Günceleniyor"_s},
        {25, u"Onayla"_s},
        {26, u"İptal"_s},
        {27, u"Öneriler"_s},
        {35, u"Daha fazla sayfa açılamaz. Lütfen önce bazı sayfaları kapatın!"_s},
        {67, u"Ara..."_s},
        {72, u"Resmi site adresi"_s},
        {73, u"Güncelleme Ara"_s},
        {74, u"Hakkında"_s},
        {77, u"Eğer oyuna giriş yapamıyorsan, onarmayı dene!"_s},
        {78, u"Internet Explorer önbelliği temizle"_s},
        {79, u"Internet Explorer ayarlarını sıfırla"_s},
        {80, u"%d%% hızlandırıldı"_s},
        {82, u"Onarım tamamlandı"_s},
        {84, u"Onarılıyor"_s},
        {85, u"Ekran resmi alındı"_s},
        {87, u"Boss Key(F9)"_s},
        {88, u"Onar"_s},
        {89, u"Duyuru"_s},
        {93, u"Bağlantılı Kayıt"_s},
        {96, u"Bu hesap numarası şu an  kullanıldığı için silinemiyor!"_s},
        {97, u"Hızlandırma başarısız, yeniden denemek istiyor musunuz?"_s},
        {98, u"Sistem temizleme başarısız,yeniden denemek istiyor musunuz?"_s},
        {99, u"Hız testi başarısız, yeniden denemek istiyor musunuz?"_s},
        {102, u"Başlatılıyor"_s},
    };
    for (const auto &[line, text] : quoted)
        EXPECT_EQ(language.text(line), text) << "line " << line;
}

TEST(StringTable, CompiledInDeliveredEditionHoldsTheBuildData)
{
    if (QStringLiteral(KORVATH_EDITION) != u"krvx-tr"_s)
        GTEST_SKIP() << "the values are those of the delivered edition";
    const std::pair<int, QString> expected[] = {
        {0, u"vlm"_s},         {1, u"Korvath"_s}, {2, u"krvxtr"_s}, {3, u"tr"_s},
        {4, u"logingame"_s},   {5, u"krvx"_s},    {6, u"262"_s},    {7, u"137"_s},
        {8, u"play"_s},        {9, u"609"_s},     {10, u"364"_s},   {12, u"1.1.0"_s},
        {13, u"2040143943"_s}, {14, u"867"_s},    {15, u"91"_s},    {16, u"35"_s},
        {17, u"35"_s},         {18, u"825"_s},    {19, u"91"_s},    {20, u"35"_s},
        {21, u"35"_s},         {22, u"vlm"_s},    {23, u"0"_s},     {24, u"0"_s},
        {25, u"1"_s},          {26, u"1"_s},      {27, u"0"_s},
    };
    for (const auto &[id, value] : expected)
        EXPECT_EQ(app::loadString(id), value) << "id " << id;
    // Id 11 is checked only for its scheme, not its full value; id 28 lies past the table and
    // reads as empty.
    EXPECT_TRUE(app::loadString(11).startsWith(u"http://"_s));
    EXPECT_EQ(app::loadString(28), QString());
}

TEST(StringTable, ParsesIdTabValueLines)
{
    // The comment, the empty line, the non-numeric id "x" and the line "12" without a tab add
    // nothing readable. Id -1 and id 5 read as empty, and the second line for id 3 wins over the
    // first.
    const auto table = app::StringTable::fromText(
        "# comment\r\n0\tvlm\r\n\n3\ttr\twith tab\nx\tbad\n-1\tneg\n5\t\n3\tagain\n12");
    EXPECT_EQ(table.value(0), u"vlm"_s);
    EXPECT_EQ(table.value(3), u"again"_s);
    EXPECT_EQ(table.value(5), QString());
    EXPECT_EQ(table.value(12), QString());
    EXPECT_EQ(table.value(-1), QString());
}

} // namespace
