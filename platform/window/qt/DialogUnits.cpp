// Font choice and unit conversion for windows built from templates.
#include "platform/window/qt/DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <array>
#include <cstdint>

namespace {

// Faces the templates use for Japanese text; none of them exists here.
bool IsJapaneseFace(const QString& name)
{
    static const std::array<const char*, 8> kFaces = {"MS UI Gothic", "MS Gothic", "MS PGothic", "MS Mincho",
                                                      "Meiryo",       "Meiryo UI", "Yu Gothic", "Yu Gothic UI"};
    for (const char* face : kFaces)
        if (name.compare(QLatin1String(face), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// fontconfig's own choice of a sans-serif face for Japanese text, when the face it matches covers
// Japanese; empty otherwise. Qt's fallback for Han script cannot tell Japanese from Chinese and may pick a
// Chinese face.
QString FontconfigJapaneseFamily()
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
    if (!pattern) return {};
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return {};
    QString family;
    FcLangSet* languages = nullptr;
    FcChar8* name = nullptr;
    if (FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch &&
        FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual &&
        FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = QString::fromUtf8(reinterpret_cast<const char*>(name));
    FcPatternDestroy(match);
    return family;
}

// a * b / c rounded half away from zero, in 64 bits.
int ScaleRounded(int a, int b, int c)
{
    if (c == 0) return 0;
    const int64_t product = int64_t{a} * b;
    const int64_t half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

QString JapaneseFace()
{
    const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
    const QString matched = FontconfigJapaneseFamily();
    if (!matched.isEmpty() && families.contains(matched, Qt::CaseInsensitive)) return matched;
    for (const QString& family : families)
        if (family.contains(QLatin1String("Gothic"), Qt::CaseInsensitive) ||
            family.contains(QLatin1String("Sans"), Qt::CaseInsensitive))
            return family;
    return families.isEmpty() ? QString() : families.front();
}

QFont DialogFont(const DialogTemplate& dialog)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (dialog.fontPoints > 0) font.setPointSize(dialog.fontPoints);
    if (IsJapaneseFace(QString::fromUtf8(dialog.fontName))) {
        const QString japanese = JapaneseFace();
        if (!japanese.isEmpty()) font.setFamilies({japanese, font.family()});
    }
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(letters + 26) / 52, metrics.height()};
}

int DialogXToPixels(int x, const DialogBaseUnits& base) { return ScaleRounded(x, base.x, 4); }

int DialogYToPixels(int y, const DialogBaseUnits& base) { return ScaleRounded(y, base.y, 8); }

QRect DialogRectToPixels(int x, int y, int width, int height, const DialogBaseUnits& base)
{
    return {DialogXToPixels(x, base), DialogYToPixels(y, base), DialogXToPixels(width, base),
            DialogYToPixels(height, base)};
}
